#include "products/window_place.h"

#include <algorithm>
#include <cstdint>

namespace wareloom {
namespace {

int64_t Overlap(const ScreenRect& a, const ScreenRect& b) {
  const int w = std::min(a.Right(), b.Right()) - std::max(a.x, b.x);
  const int h = std::min(a.Bottom(), b.Bottom()) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? int64_t{w} * h : 0;
}

bool Inside(const ScreenRect& r, const ScreenRect& screen) {
  return r.x >= screen.x && r.y >= screen.y && r.Right() <= screen.Right() &&
         r.Bottom() <= screen.Bottom();
}

// `r` moved the least distance that puts it on the screen (its top-left
// corner wins when it is larger than the screen).
ScreenRect ClampTo(ScreenRect r, const ScreenRect& screen) {
  r.x = std::max(screen.x, std::min(r.x, screen.Right() - r.width));
  r.y = std::max(screen.y, std::min(r.y, screen.Bottom() - r.height));
  return r;
}

}  // namespace

ScreenPoint PlaceBesideOwner(int width, int height, const ScreenRect& owner,
                             const ScreenRect& screen, int gap) {
  const ScreenRect centred{screen.x + (screen.width - width) / 2,
                           screen.y + (screen.height - height) / 2, width, height};
  if (owner.width <= 0 || owner.height <= 0 || Overlap(centred, owner) == 0)
    return {centred.x, centred.y};
  // Right of, below, left of and above the owner, lined up with its top or
  // left edge as far as the screen allows.
  const ScreenRect beside[] = {
      {owner.Right() + gap, owner.y, width, height},
      {owner.x, owner.Bottom() + gap, width, height},
      {owner.x - gap - width, owner.y, width, height},
      {owner.x, owner.y - gap - height, width, height},
  };
  ScreenRect best = ClampTo(centred, screen);
  int64_t bestOverlap = Overlap(best, owner);
  for (const ScreenRect& place : beside) {
    ScreenRect along = place;
    if (&place == &beside[0] || &place == &beside[2]) {
      along.y = std::max(screen.y, std::min(along.y, screen.Bottom() - height));
    } else {
      along.x = std::max(screen.x, std::min(along.x, screen.Right() - width));
    }
    if (Inside(along, screen)) return {along.x, along.y};
  }
  for (const ScreenRect& place : beside) {
    const ScreenRect onScreen = ClampTo(place, screen);
    const int64_t overlap = Overlap(onScreen, owner);
    if (overlap < bestOverlap) {
      best = onScreen;
      bestOverlap = overlap;
    }
  }
  return {best.x, best.y};
}

ScreenPoint PlaceClientArea(int width, int height, const FrameMargins& frame,
                            const ScreenRect& owner, const ScreenRect& screen, int gap) {
  const ScreenPoint corner = PlaceBesideOwner(
      width + frame.left + frame.right, height + frame.top + frame.bottom, owner, screen, gap);
  return {corner.x + frame.left, corner.y + frame.top};
}

}  // namespace wareloom
