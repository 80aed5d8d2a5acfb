// The control's connection point for its event interface: one sink at a time, which must
// answer to the event interface's id (as the class information names it).
//
//   advise                 a sink was connected
//   advise-refused reason=interface|limit
//   unadvise
#pragma once

#include <windows.h>
#include <ocidl.h>

class EventPoint : public IConnectionPoint {
 public:
  // A new point with one reference, for the caller; `container` is the control, which outlives
  // its use here (Detach).
  static EventPoint* Create(IConnectionPointContainer* container);
  // The control is going: the point no longer names it.
  void Detach();
  // The connected sink, or null.
  IDispatch* Sink() const { return sink_; }

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetConnectionInterface(IID* iid) override;
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
  STDMETHODIMP Unadvise(DWORD cookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

 private:
  explicit EventPoint(IConnectionPointContainer* container);
  virtual ~EventPoint();

  LONG references_ = 1;
  IConnectionPointContainer* container_;
  IDispatch* sink_ = nullptr;
};
