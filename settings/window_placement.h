// Placing a top-level window in the middle of the screen it is on.
#pragma once

class QWidget;

namespace wareloom {

// Moves `window` so that it sits centred in its screen's available area.
// Called before the window is first shown; afterwards it stays where the user
// puts it.
void CentreOnScreen(QWidget* window);

}  // namespace wareloom
