/*
 * Holds one IDispatch reference and sends property puts, one object-valued property get and
 * argument-free method calls through Invoke, each with the user default locale and no exception
 * information. Each typed put builds a VARIANT and goes through Put; every call first checks the
 * held pointer and answers E_POINTER without one.
 */
#include "dispatch_driver.h"

#include <string.h>

BSTR AnsiToBstr(const char* text, size_t size) {
  if (text == nullptr) return nullptr;
  // The length stops at the first NUL within `size`, or is `size` itself when there is none:
  // "abc\0xy" with size 6 gives 3.
  const char* end = static_cast<const char*>(memchr(text, 0, size));
  const int length = static_cast<int>(end != nullptr ? end - text : size);
  if (length == 0) return SysAllocStringLen(L"", 0);
  // This first call only measures; a failed conversion (zero or less) gives an empty BSTR, not
  // null.
  const int wide = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  if (wide <= 0) return SysAllocStringLen(L"", 0);
  // With null text, SysAllocStringLen reserves `wide` characters plus a terminator, which the
  // second conversion fills.
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(wide));
  if (result != nullptr) MultiByteToWideChar(CP_ACP, 0, text, length, result, wide);
  return result;
}

void DispatchDriver::AttachDispatch(IDispatch* dispatch) {
  // The new object is referenced before the old one is released, so attaching the object already
  // held never drops it to zero.
  if (dispatch != nullptr) dispatch->AddRef();
  ReleaseDispatch();
  dispatch_ = dispatch;
}

void DispatchDriver::ReleaseDispatch() {
  if (dispatch_ == nullptr) return;
  IDispatch* dispatch = dispatch_;
  // Cleared before Release, so code that runs inside Release finds no object held.
  dispatch_ = nullptr;
  dispatch->Release();
}

HRESULT DispatchDriver::Put(DISPID id, VARIANT* value) {
  if (dispatch_ == nullptr) return E_POINTER;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {value, &named, 1, 1};
  return dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                           nullptr, nullptr, nullptr);
}

HRESULT DispatchDriver::PutText(DISPID id, const char* text, size_t size) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = AnsiToBstr(text, size);
  // Only a non-null text that yields no BSTR means out of memory; a null text goes on as VT_BSTR
  // with a null BSTR.
  if (text != nullptr && value.bstrVal == nullptr) return E_OUTOFMEMORY;
  HRESULT result = Put(id, &value);
  // Frees the BSTR that AnsiToBstr made.
  VariantClear(&value);
  return result;
}

HRESULT DispatchDriver::PutNumber(DISPID id, long value) {
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = value;
  return Put(id, &number);
}

HRESULT DispatchDriver::PutFlag(DISPID id, bool value) {
  VARIANT flag;
  VariantInit(&flag);
  flag.vt = VT_BOOL;
  flag.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return Put(id, &flag);
}

HRESULT DispatchDriver::GetDispatch(DISPID id, DispatchDriver* result) {
  if (dispatch_ == nullptr) return E_POINTER;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  HRESULT got = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                  &value, nullptr, nullptr);
  // A value of another type is converted in place; VariantChangeType fails for a value that cannot
  // become an object.
  if (SUCCEEDED(got) && value.vt != VT_DISPATCH) got = VariantChangeType(&value, &value, 0, VT_DISPATCH);
  // AttachDispatch takes its own reference, so the VariantClear below leaves `result` holding one.
  if (SUCCEEDED(got)) result->AttachDispatch(value.pdispVal);
  VariantClear(&value);
  return got;
}

HRESULT DispatchDriver::CallMethod(DISPID id) {
  if (dispatch_ == nullptr) return E_POINTER;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT ignored;
  VariantInit(&ignored);
  HRESULT result = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none,
                                     &ignored, nullptr, nullptr);
  VariantClear(&ignored);
  return result;
}
