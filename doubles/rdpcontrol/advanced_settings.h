// The control's advanced-settings object: an automation object of its own, which the control
// hands out as its AdvancedSettings property and which holds the settings put on it.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "property_table.h"

class AdvancedSettings : public IDispatch {
 public:
  // A new object with one reference, for the caller.
  static AdvancedSettings* Create();
  const PropertyStore& Store() const { return store_; }

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) override;

 private:
  AdvancedSettings();
  virtual ~AdvancedSettings();

  LONG references_ = 1;
  PropertyStore store_;
};
