// Where the product window goes when it is first shown: centred on the
// screen, unless there it would cover the main window; then beside the main
// window. Qt-free rectangles in screen pixels.
#pragma once

namespace wareloom {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int Right() const { return x + width; }
  int Bottom() const { return y + height; }
};

// The top-left corner for a window of `width` x `height` (its frame
// included) on the available area `screen`, given the frame of `owner`
// (width 0: none). Beside means right of, below, left of or above the owner,
// `gap` pixels away, the first of those that fits on the screen; when none
// fits, the place on the screen that covers least of the owner.
struct ScreenPoint {
  int x = 0;
  int y = 0;
};
ScreenPoint PlaceBesideOwner(int width, int height, const ScreenRect& owner,
                             const ScreenRect& screen, int gap);

// The frame a window manager draws around a window's client area, in pixels
// on each side.
struct FrameMargins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The top-left corner of the client area of a window `width` x `height`
// (without its frame) for its first show: its frame, `frame` on each side,
// goes where PlaceBesideOwner puts it, so the title bar and its buttons lie
// on the screen. Before a window is first shown only its client area can be
// placed, and its own frame is not known yet: `frame` is taken from a window
// the same window manager frames already (the owner).
ScreenPoint PlaceClientArea(int width, int height, const FrameMargins& frame,
                            const ScreenRect& owner, const ScreenRect& screen, int gap);

}  // namespace wareloom
