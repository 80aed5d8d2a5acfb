// The IUnknown half of the doubles: one reference count, deleted with the last reference, and
// QueryInterface answering IUnknown and the interfaces the double names. What a double lets go
// of at the end it lets go of in its destructor.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <initializer_list>

template <class Interface>
class CountedObject : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

 protected:
  CountedObject() = default;
  virtual ~CountedObject() = default;

  HRESULT AnswerQuery(REFIID riid, void** object, std::initializer_list<const IID*> answered) {
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID* iid : answered) known = known || IsEqualIID(riid, *iid);
    if (!known) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }

 private:
  LONG references_ = 1;
};
