// The ten buttons of the data navigator, their hints, and which of them a
// dataset's state allows. Qt-free: the navigator widget asks this rule.
#pragma once

#include <array>
#include <cstddef>

namespace wareloom {

enum class TNavigateBtn {
  nbFirst,
  nbPrior,
  nbNext,
  nbLast,
  nbInsert,
  nbDelete,
  nbEdit,
  nbPost,
  nbCancel,
  nbRefresh,
};
inline constexpr size_t kNavigateButtonCount = 10;

// "First record" ... "Refresh data".
const char* NavigateButtonHint(TNavigateBtn button);
// "nbFirst" ... "nbRefresh", the buttons' object names.
const char* NavigateButtonName(TNavigateBtn button);

// What the navigator sees of its dataset through its data link.
struct NavigatorView {
  bool active = false;     // the data source has an open dataset
  bool bof = false;        // at the first record (a move up found nothing)
  bool eof = false;        // at the last record (a move down found nothing)
  bool empty = true;       // no record to show
  bool canModify = false;  // the dataset takes changes
  bool editing = false;    // in edit or insert state
};

// Per button, in the order of TNavigateBtn: moves up need a record above,
// moves down one below; insert and refresh an open dataset (insert one that
// takes changes), delete a record, edit browse state, post and cancel an
// edit or insert. Nothing is enabled while the dataset is closed.
std::array<bool, kNavigateButtonCount> NavigatorButtonsEnabled(const NavigatorView& view);

}  // namespace wareloom
