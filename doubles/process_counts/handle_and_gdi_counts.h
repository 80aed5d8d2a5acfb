// The handles and GDI objects of the calling process. Where the system does not count these
// for a process (Wine answers GetProcessHandleCount and GetGuiResources with 0), handles are
// the handle values the process answers for and GDI objects the live entries of its GDI
// table. Both are safe to call as the process ends, while threads it cut off may still hold
// locks: neither walks another process's tables nor takes a lock.
#pragma once

long CountProcessHandles();
long CountProcessGdiObjects();
