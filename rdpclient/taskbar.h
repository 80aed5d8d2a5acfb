// The Windows taskbar: the tray window ("Shell_TrayWnd") and the first top-level "Button"
// window, the Start button. Both are shown or hidden together, and only when the tray window
// is there.
#pragma once

void ShowTaskbar();
void HideTaskbar();
