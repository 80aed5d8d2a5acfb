// The count of live objects and server locks, which says whether the DLL may be unloaded.
#pragma once

#include <windows.h>

void ObjectCreated();
void ObjectDestroyed();
// The DLL's own module, for its path and its window classes.
HMODULE ServerModule();
