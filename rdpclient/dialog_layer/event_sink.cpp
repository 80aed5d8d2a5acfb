/*
 * Connects an IDispatch sink to a hosted control's events and forwards each one, tagged with the
 * control id, to a ControlEventTarget. Connect reads the control's coclass type information, picks
 * the implemented type flagged both default and source, and advises that connection point;
 * Disconnect unadvises and forgets the target. The sink starts with one reference for its creator
 * and deletes itself when the count reaches zero.
 */
#include "event_sink.h"

namespace {

// The interface id behind one implemented type of a coclass.
bool ImplementedInterface(ITypeInfo* coclass, UINT index, IID* iid) {
  HREFTYPE reference = 0;
  ITypeInfo* implemented = nullptr;
  if (FAILED(coclass->GetRefTypeOfImplType(index, &reference)) ||
      FAILED(coclass->GetRefTypeInfo(reference, &implemented))) {
    return false;
  }
  TYPEATTR* attributes = nullptr;
  // Every type info and attribute block taken here is released on each path.
  bool found = SUCCEEDED(implemented->GetTypeAttr(&attributes));
  if (found) {
    *iid = attributes->guid;
    implemented->ReleaseTypeAttr(attributes);
  }
  implemented->Release();
  return found;
}

}  // namespace

bool FindEventInterface(IUnknown* control, IID* eventInterface) {
  IProvideClassInfo* provider = nullptr;
  if (FAILED(control->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provider)))) {
    return false;
  }
  ITypeInfo* coclass = nullptr;
  HRESULT got = provider->GetClassInfo(&coclass);
  provider->Release();
  if (FAILED(got) || coclass == nullptr) return false;

  bool found = false;
  TYPEATTR* attributes = nullptr;
  if (SUCCEEDED(coclass->GetTypeAttr(&attributes))) {
    // Type information that is not a coclass gives a count of zero, so the loop does not run and
    // false is returned.
    const UINT count = attributes->typekind == TKIND_COCLASS ? attributes->cImplTypes : 0;
    // The count is copied out before the attribute block is released.
    coclass->ReleaseTypeAttr(attributes);
    // A control may implement several interfaces and source several; events go to the one
    // marked both default and source.
    const INT wanted = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
    // Stops at the first type carrying both flags; one whose interface id cannot be read does not
    // end the search.
    for (UINT i = 0; i < count && !found; ++i) {
      INT flags = 0;
      if (SUCCEEDED(coclass->GetImplTypeFlags(i, &flags)) && (flags & wanted) == wanted) {
        found = ImplementedInterface(coclass, i, eventInterface);
      }
    }
  }
  coclass->Release();
  return found;
}

EventSink* EventSink::Create(int controlId, ControlEventTarget* target) {
  return new EventSink(controlId, target);
}

EventSink::EventSink(int controlId, ControlEventTarget* target)
    : controlId_(controlId), target_(target) {}

bool EventSink::Connect(IUnknown* control) {
  // A sink already connected refuses a second Connect; eventInterface_ is written by the lookup
  // even when a later step fails.
  if (point_ != nullptr || !FindEventInterface(control, &eventInterface_)) return false;
  IConnectionPointContainer* container = nullptr;
  if (FAILED(control->QueryInterface(IID_IConnectionPointContainer,
                                     reinterpret_cast<void**>(&container)))) {
    return false;
  }
  IConnectionPoint* point = nullptr;
  HRESULT found = container->FindConnectionPoint(eventInterface_, &point);
  container->Release();
  if (FAILED(found) || point == nullptr) return false;
  // The connection point keeps its own reference to this sink until Unadvise.
  if (FAILED(point->Advise(static_cast<IDispatch*>(this), &cookie_))) {
    point->Release();
    return false;
  }
  // point_ keeps the reference FindConnectionPoint returned; Disconnect releases it.
  point_ = point;
  return true;
}

void EventSink::Disconnect() {
  // The target goes first, so an event that arrives while unadvising is dropped.
  target_ = nullptr;
  if (point_ == nullptr) return;
  IConnectionPoint* point = point_;
  point_ = nullptr;
  point->Unadvise(cookie_);
  point->Release();
}

STDMETHODIMP EventSink::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // The event interface id is accepted only once Connect's lookup has filled it.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
      (!IsEqualIID(eventInterface_, IID_NULL) && IsEqualIID(iid, eventInterface_))) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) EventSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

STDMETHODIMP_(ULONG) EventSink::Release() {
  LONG left = InterlockedDecrement(&references_);
  // `left` is a local, so returning it after the delete touches no member.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP EventSink::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO*, UINT*) {
  // The caller gets VT_EMPTY back.
  if (result != nullptr) VariantInit(result);
  // The handler may end the process or release the last outside reference to this sink.
  AddRef();
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  // A missing `params` becomes an empty DISPPARAMS, so the target never receives null.
  if (target_ != nullptr) target_->OnControlEvent(controlId_, id, params != nullptr ? params : &none);
  Release();
  // S_OK is returned whatever the target did, and also when no target is set.
  return S_OK;
}
