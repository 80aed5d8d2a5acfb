/*
 * An automation object whose only interfaces are IUnknown and IDispatch, and which gives no type
 * information or name lookup. Callers must therefore reach its settings by dispatch id. Invoke
 * hands every call to a property store labelled "advanced" over the kAdvancedProperties table.
 * Each object's creation and destruction is reported through ObjectCreated and ObjectDestroyed.
 */
#include "advanced_settings.h"

#include "server_objects.h"

AdvancedSettings* AdvancedSettings::Create() { return new AdvancedSettings(); }

AdvancedSettings::AdvancedSettings() : store_("advanced", kAdvancedProperties) { ObjectCreated(); }

AdvancedSettings::~AdvancedSettings() { ObjectDestroyed(); }

STDMETHODIMP AdvancedSettings::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) AdvancedSettings::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

STDMETHODIMP_(ULONG) AdvancedSettings::Release() {
  LONG left = InterlockedDecrement(&references_);
  // The count returned is the local copy, because at zero the object is already deleted.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP AdvancedSettings::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP AdvancedSettings::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP AdvancedSettings::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP AdvancedSettings::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                      VARIANT* result, EXCEPINFO*, UINT*) {
  const PropertyRow* row = nullptr;
  return store_.Invoke(id, flags, params, result, &row);
}
