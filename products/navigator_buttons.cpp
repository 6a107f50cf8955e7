#include "products/navigator_buttons.h"

namespace wareloom {
namespace {

struct ButtonText {
  const char* name;
  const char* hint;
};

constexpr ButtonText kButtons[kNavigateButtonCount] = {
    {"nbFirst", "First record"},   {"nbPrior", "Prior record"},   {"nbNext", "Next record"},
    {"nbLast", "Last record"},     {"nbInsert", "Insert record"}, {"nbDelete", "Delete record"},
    {"nbEdit", "Edit record"},     {"nbPost", "Post edit"},       {"nbCancel", "Cancel edit"},
    {"nbRefresh", "Refresh data"},
};

}  // namespace

const char* NavigateButtonHint(TNavigateBtn button) {
  return kButtons[static_cast<size_t>(button)].hint;
}

const char* NavigateButtonName(TNavigateBtn button) {
  return kButtons[static_cast<size_t>(button)].name;
}

std::array<bool, kNavigateButtonCount> NavigatorButtonsEnabled(const NavigatorView& view) {
  std::array<bool, kNavigateButtonCount> on{};
  if (!view.active) return on;
  auto set = [&](TNavigateBtn b, bool value) { on[static_cast<size_t>(b)] = value; };
  const bool up = !view.bof && !view.empty;
  const bool down = !view.eof && !view.empty;
  const bool modify = view.canModify;
  set(TNavigateBtn::nbFirst, up);
  set(TNavigateBtn::nbPrior, up);
  set(TNavigateBtn::nbNext, down);
  set(TNavigateBtn::nbLast, down);
  set(TNavigateBtn::nbInsert, modify);
  set(TNavigateBtn::nbDelete, modify && !view.empty);
  set(TNavigateBtn::nbEdit, modify && !view.editing);
  set(TNavigateBtn::nbPost, modify && view.editing);
  set(TNavigateBtn::nbCancel, modify && view.editing);
  set(TNavigateBtn::nbRefresh, true);
  return on;
}

}  // namespace wareloom
