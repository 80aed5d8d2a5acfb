// Calls into an automation object by dispatch id: property puts, the property get of another
// automation object, and methods without arguments. Texts travel as BSTR made from the ANSI
// code page, numbers as 32-bit integers, flags as VARIANT_TRUE and VARIANT_FALSE. A driver
// without an object skips its calls (E_POINTER); a failed call is returned and not reported.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <stddef.h>

class DispatchDriver {
 public:
  DispatchDriver() = default;
  ~DispatchDriver() { ReleaseDispatch(); }
  DispatchDriver(const DispatchDriver&) = delete;
  DispatchDriver& operator=(const DispatchDriver&) = delete;

  // Holds `dispatch` (a reference of its own) in place of the object held so far.
  void AttachDispatch(IDispatch* dispatch);
  void ReleaseDispatch();
  IDispatch* Dispatch() const { return dispatch_; }

  // `text` is read up to its NUL but never past `size` bytes; a null `text` is a null BSTR,
  // which is not the same as an empty one.
  HRESULT PutText(DISPID id, const char* text, size_t size);
  HRESULT PutNumber(DISPID id, long value);
  HRESULT PutFlag(DISPID id, bool value);
  // Reads an object-valued property into `result` (which then holds it).
  HRESULT GetDispatch(DISPID id, DispatchDriver* result);
  HRESULT CallMethod(DISPID id);

 private:
  // The one argument goes as the named argument DISPID_PROPERTYPUT, as automation wants it.
  HRESULT Put(DISPID id, VARIANT* value);

  IDispatch* dispatch_ = nullptr;
};

// `text` (at most `size` bytes, up to its NUL) as a BSTR from the ANSI code page; null for a
// null `text`. The caller frees it.
BSTR AnsiToBstr(const char* text, size_t size);
