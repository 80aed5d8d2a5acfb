// The container's ear for a hosted control's events: an IDispatch connected to the control's
// event connection point. Which interface that is, the control's class information says (its
// default source interface), so the sink answers to that interface's id and hands every event
// by its dispatch id to a target.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

// Receives the events of the controls of one window.
class ControlEventTarget {
 public:
  virtual ~ControlEventTarget() = default;
  // `params` as the control passed them: arguments last to first.
  virtual void OnControlEvent(int controlId, DISPID id, DISPPARAMS* params) = 0;
};

class EventSink : public IDispatch {
 public:
  // A new sink with one reference, for the caller.
  static EventSink* Create(int controlId, ControlEventTarget* target);

  // Finds the event interface in `control`'s class information and connects to its connection
  // point; false when the control names none or refuses the connection.
  bool Connect(IUnknown* control);
  // Leaves the connection point and forgets the target: nothing is delivered afterwards.
  void Disconnect();

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                             DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

 private:
  EventSink(int controlId, ControlEventTarget* target);
  virtual ~EventSink() = default;

  LONG references_ = 1;
  const int controlId_;
  ControlEventTarget* target_;
  IID eventInterface_ = IID_NULL;
  IConnectionPoint* point_ = nullptr;
  DWORD cookie_ = 0;
};

// The interface id of the default source interface of the coclass that `control`'s class
// information describes; false when there is none.
bool FindEventInterface(IUnknown* control, IID* eventInterface);
