/*
 * Implements the control's only connection point. The control creates it with one reference, and a
 * container asks it for the event interface. Advise then keeps at most one sink, held as the
 * IDispatch that the sink answered for that interface. The control reads that sink through Sink()
 * when it raises events. It calls Detach before its last release, so that
 * GetConnectionPointContainer stops handing it out. Each advise, refusal and unadvise is written
 * to the record.
 */
#include "event_point.h"

#include <olectl.h>

#include "control_identity.h"
#include "double_record.h"
#include "server_objects.h"

namespace {

// The only cookie ever handed out, since there is at most one connection; Unadvise refuses any
// other value.
const DWORD kCookie = 1;

}  // namespace

EventPoint* EventPoint::Create(IConnectionPointContainer* container) { return new EventPoint(container); }

EventPoint::EventPoint(IConnectionPointContainer* container) : container_(container) { ObjectCreated(); }

EventPoint::~EventPoint() {
  if (sink_ != nullptr) sink_->Release();
  ObjectDestroyed();
}

void EventPoint::Detach() { container_ = nullptr; }

STDMETHODIMP EventPoint::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) EventPoint::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

STDMETHODIMP_(ULONG) EventPoint::Release() {
  LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP EventPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = kEventInterfaceId;
  return S_OK;
}

STDMETHODIMP EventPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (container == nullptr) return E_POINTER;
  *container = container_;
  // After Detach the out pointer has already been set to null, so the caller gets no container
  // along with the error.
  if (container_ == nullptr) return E_UNEXPECTED;
  container_->AddRef();
  return S_OK;
}

STDMETHODIMP EventPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  // A second Advise while a sink is connected is refused with the limit error; it does not replace
  // the sink.
  if (sink_ != nullptr) {
    RecordLine("advise-refused reason=limit");
    return CONNECT_E_ADVISELIMIT;
  }
  // A sink that does not answer to the event interface would not understand the events.
  IDispatch* events = nullptr;
  if (FAILED(sink->QueryInterface(kEventInterfaceId, reinterpret_cast<void**>(&events))) || events == nullptr) {
    RecordLine("advise-refused reason=interface");
    return CONNECT_E_CANNOTCONNECT;
  }
  // The reference from the sink's QueryInterface is the one kept; Unadvise or the destructor
  // releases it.
  sink_ = events;
  *cookie = kCookie;
  RecordLine("advise");
  return S_OK;
}

STDMETHODIMP EventPoint::Unadvise(DWORD cookie) {
  if (cookie != kCookie || sink_ == nullptr) return CONNECT_E_NOCONNECTION;
  IDispatch* sink = sink_;
  sink_ = nullptr;
  sink->Release();
  RecordLine("unadvise");
  return S_OK;
}

STDMETHODIMP EventPoint::EnumConnections(IEnumConnections** connections) {
  if (connections != nullptr) *connections = nullptr;
  return E_NOTIMPL;
}
