// The two special options the keyboard hook sends for system keys it keeps from the local
// desktop: Alt+Tab (option 1) and Ctrl+Shift+Esc (option 2), value 0, no reply awaited. They
// go through the input sender behind the key that caused them; the packet is freed whether it
// was sent or not, and nothing is logged.
#pragma once

void SendAltTabOption(void);
// Not within CTRL_SHIFT_ESC_INTERVAL_MS of the last switch; an option that goes sets the
// switch tick.
void SendCtrlShiftEscOption(void);
