// What the process that hosts the fake holds: its handles, GDI objects and USER objects. The
// fake writes them into its record when a control is made and when the process ends, so that
// a test sees what a run of the client left behind.
//
// Where the system does not count these for a process (Wine answers GetProcessHandleCount and
// GetGuiResources with 0), handles are the handle values the process answers for, GDI objects
// the live handles of the GDI table, and USER objects the process's windows.
#pragma once

#include <string>

// "handles=N gdi=N user=N", and where the GDI table is read its objects by kind: "gdi-dc=N
// gdi-memdc=N gdi-region=N gdi-bitmap=N gdi-brush=N gdi-font=N gdi-pen=N gdi-other=N".
std::string ProcessCountsText();

// Keeps the fake loaded until the process ends, so that its last record line is written at
// the process's end and not when the container lets go of it.
void KeepServerUntilProcessEnds();
