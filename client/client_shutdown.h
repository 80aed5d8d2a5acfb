// The orderly end of the client: the window's quit paths and the launcher's quit command run it
// before the quit message. It runs once per process; whoever asks while it runs waits for it to
// finish, so every caller returns to a client that has stopped.
#pragma once

// Ends the side channels, the audio threads (releasing DirectSound), the render thread and the
// mouse capture, sends the keys still queued, tells the host that the client quits, shuts the
// control stream down (no sender can reach its host afterwards), ends the option worker, gives
// the timer resolution back and tells the launcher that the client stopped.
// A call on the thread that is running it (from a message box's modal loop inside it) returns
// at once.
void ShutdownClient(void);

// True from the moment the shut-down starts. Start-up looks at it after every step that can
// dispatch messages (a launcher quit may arrive in a box's modal loop) and starts nothing more.
bool ShutdownBegun(void);

// The window's three quit paths (WM_DESTROY, Ctrl+Shift+Enter, the launcher's quit command) end
// alike: ShutdownClient, then the quit message with 0. UI thread, whose message loop it ends.
void QuitClient(void);

// How long the shut-down waits for the render thread to end its pass, for each of the
// client's other threads to end, and for the host to acknowledge the quit option before the
// control stream is closed.
enum {
  SHUTDOWN_RENDER_WAIT_MS = 2000,
  SHUTDOWN_THREAD_WAIT_MS = 2000,
  QUIT_OPTION_DELIVERY_WAIT_MS = 500,
};
