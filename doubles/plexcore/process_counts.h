// What the streaming client's process holds: its handles, GDI objects and USER objects,
// appended to the counts log of the double's settings (counts_log) as one line:
//
//   window-stored pid=N handles=N gdi=N user=N KINDS   when the client stores its window
//   process-exit pid=N handles=N gdi=N user=N KINDS    as that process ends (after its own
//                                                      clean-up and the C runtime's)
//
// KINDS, where the GDI table is read: the GDI objects by kind, gdi-dc=N gdi-memdc=N
// gdi-region=N gdi-bitmap=N gdi-brush=N gdi-font=N gdi-pen=N gdi-other=N.
//
// So a test sees what a run of the client left behind, whichever way it ended. Where the
// system does not count these for a process (Wine answers GetProcessHandleCount and
// GetGuiResources with 0), handles are the handle values the process answers for, GDI
// objects the live entries of the process's GDI table, and USER objects the top-level windows
// of the thread that records them (the client's window thread when it stores its window; as
// the process ends, the thread that ends it, the only one left).
#pragma once

enum CountsMoment {
  COUNTS_WINDOW_STORED,
  COUNTS_PROCESS_EXIT,
};

// Appends the moment's line; nothing without a counts log. The exit line is written only by
// a process that stored its window first (the streaming client, not the launcher that loads
// the double beside it).
void RecordProcessCounts(CountsMoment moment);
