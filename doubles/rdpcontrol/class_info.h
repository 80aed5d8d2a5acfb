// The control's class information, built at run time as a small type library: the coclass
// under the control's class id, implementing the control's dispatch interface (default) and
// sourcing its event interface (default, source), whose methods are the events by dispatch id.
#pragma once

#include <windows.h>
#include <oleauto.h>

// The coclass's type information, with a reference for the caller.
HRESULT GetControlClassInfo(ITypeInfo** coclass);
