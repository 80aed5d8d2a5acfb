// The fake remote-desktop control: an ActiveX control that a container creates, initialises,
// sites and activates in place, that takes the real control's properties and its Connect by
// dispatch id, and that raises the real control's events through its connection point.
//
// Connect records "connect host=... port=..." (the port RDPPort, 3389 when unset), raises
// OnConnecting, and opens a TCP connection to that server and port: accepted, it raises
// OnConnected; refused or unreachable, OnDisconnected with 516 (260 when the name is not
// found). With RDPCONTROL_DOUBLE_CONNECT=hold it only raises OnConnecting and leaves the rest
// to the test. Setting FullScreen to a new value raises OnEnterFullScreenMode or
// OnLeaveFullScreenMode. Closed while connected, it raises OnDisconnected with 1 before it
// goes. Events the control raises by itself come from its own window's messages, as a real
// control's do, never from within the call that caused them.
//
// A test makes it raise any event through its command window (control_command.h). Record
// lines (see double_record.h), besides those of property_table.h and event_point.h:
//
//   created window=0x... handles=N gdi=N user=N
//                               the command window, and what the process holds (process_counts.h)
//   process-exit handles=N gdi=N user=N   what the process holds as it ends
//   initnew      client-site set=1|0
//   activate parent=0x... window=0x... rect=L,T,R,B frame=1|0         rects rect=L,T,R,B
//   deactivate    close    destroyed
//   connect host="..." port=N   tcp connected | tcp failed reason=N
//   queued id=N                 an event waits to be raised from the control's window
//   event id=N args="..." from=queue|close      raised, from the queue or as the control closes
//   event-done id=N from=... [allow=N]          the container's handler has returned (allow:
//                                               the flag after OnConfirmClose)
//   accelerator message=0x... key=N   key message=0x... key=N  (a key reached its window)
//   command text="..."          command-refused text="..."
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <deque>
#include <string>
#include <vector>

#include "advanced_settings.h"
#include "control_command.h"
#include "event_point.h"
#include "property_table.h"

// One event to raise, with its arguments first to last.
struct PendingEvent {
  DISPID id;
  std::vector<VARIANT> args;  // VT_BOOL|VT_BYREF arguments point at `flag`
  VARIANT_BOOL flag = VARIANT_FALSE;
};

class RdpControl : public IDispatch,
                   public IOleObject,
                   public IOleInPlaceObject,
                   public IOleInPlaceActiveObject,
                   public IPersistStreamInit,
                   public IProvideClassInfo,
                   public IConnectionPointContainer {
 public:
  // A new control with one reference, for the caller.
  static RdpControl* Create();

  // From the control's windows (control_windows.cpp).
  void RaiseNext();
  void ConnectDone(SOCKET connected, LONG reason);
  bool Command(const std::string& text);
  void KeyReachedWindow(UINT message, WPARAM key);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) override;
  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override;
  STDMETHODIMP GetClientSite(IOleClientSite** site) override;
  STDMETHODIMP SetHostNames(LPCOLESTR application, LPCOLESTR document) override;
  STDMETHODIMP Close(DWORD saveOption) override;
  STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override;
  STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
  STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
  STDMETHODIMP DoVerb(LONG verb, LPMSG message, IOleClientSite* site, LONG index, HWND parent,
                      LPCRECT position) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
  STDMETHODIMP Update() override;
  STDMETHODIMP IsUpToDate() override;
  STDMETHODIMP GetUserClassID(CLSID* classId) override;
  STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
  STDMETHODIMP Unadvise(DWORD connection) override;
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** advises) override;
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override;
  // IOleWindow, of the in-place object and the active object
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
  // IOleInPlaceObject
  STDMETHODIMP InPlaceDeactivate() override;
  STDMETHODIMP UIDeactivate() override;
  STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
  STDMETHODIMP ReactivateAndUndo() override;
  // IOleInPlaceActiveObject
  STDMETHODIMP TranslateAccelerator(LPMSG message) override;
  STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
  STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
  STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) override;
  STDMETHODIMP EnableModeless(BOOL enable) override;
  // IPersistStreamInit
  STDMETHODIMP GetClassID(CLSID* classId) override;
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(LPSTREAM stream) override;
  STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
  STDMETHODIMP InitNew() override;
  // IProvideClassInfo
  STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
  STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

 private:
  RdpControl();
  virtual ~RdpControl();

  // Queues an event and wakes the command window to raise it.
  void Queue(PendingEvent event);
  // Raises an event now, through the connected sink; `from` for the record.
  void Raise(PendingEvent& event, const char* from);
  void Connect();
  void FullScreenPut(LONG before);
  void StopConnection();

  LONG references_ = 1;
  PropertyStore store_;
  AdvancedSettings* advanced_;
  EventPoint* events_;
  IOleClientSite* site_ = nullptr;
  HWND commandWindow_ = nullptr;
  HWND window_ = nullptr;
  std::deque<PendingEvent> pending_;
  bool holdConnect_ = false;
  bool connected_ = false;
  bool winsockStarted_ = false;
  HANDLE connectThread_ = nullptr;
  SOCKET socket_ = INVALID_SOCKET;
  SIZEL extent_ = {0, 0};
};
