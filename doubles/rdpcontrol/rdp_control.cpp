/*
 * The fake control behind the OLE interfaces a container uses. It activates in place in a window
 * under the container's site, and it answers properties through a PropertyStore checked against
 * the control table. It raises events to the single sink on its EventPoint. Events are queued:
 * Queue records one, appends it and posts WM_RAISE_NEXT to the command window, and RaiseNext later
 * raises them one at a time. Connect starts a TCP connect thread, and ConnectDone turns its
 * outcome into a connected or disconnected event. Text commands of the form "raise ID TYPE:VALUE
 * ..." queue any event.
 */
#include "rdp_control.h"

#include <olectl.h>
#include <stdio.h>
#include <stdlib.h>

#include "class_info.h"
#include "control_identity.h"
#include "control_windows.h"
#include "double_record.h"
#include "process_counts.h"
#include "server_objects.h"
#include "tcp_connect.h"

namespace {

std::string Utf8(const std::wstring& text) {
  // Empty text returns early because a length of zero makes the conversion call fail; otherwise
  // the first call sizes the buffer and the second fills it.
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], size, nullptr, nullptr);
  return utf8;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], size);
  return wide;
}

VARIANT Number(LONG value) {
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = value;
  return number;
}

PendingEvent Event(DISPID id) {
  PendingEvent event;
  event.id = id;
  return event;
}

PendingEvent EventWithNumber(DISPID id, LONG value) {
  PendingEvent event = Event(id);
  event.args.push_back(Number(value));
  return event;
}

std::string ArgsText(const PendingEvent& event) {
  std::string text;
  for (const VARIANT& arg : event.args) {
    if (!text.empty()) text += " ";
    if (arg.vt == VT_I4) text += "i4:" + std::to_string(arg.lVal);
    else if (arg.vt == VT_BOOL) text += "bool:" + std::to_string(arg.boolVal);
    else if (arg.vt == (VT_BOOL | VT_BYREF)) text += "boolref:" + std::to_string(event.flag);
    else if (arg.vt == VT_BSTR) text += "bstr:" + Utf8(arg.bstrVal != nullptr ? arg.bstrVal : L"");
  }
  return Quoted(text);
}

// One "TYPE:VALUE" argument of a raise command; false when it is none.
bool ParseArgument(const std::string& word, PendingEvent* event) {
  size_t colon = word.find(':');
  if (colon == std::string::npos) return false;
  const std::string type = word.substr(0, colon), value = word.substr(colon + 1);
  VARIANT arg;
  VariantInit(&arg);
  if (type == "i4") {
    arg.vt = VT_I4;
    // Base 0 accepts decimal, 0x hex and leading-0 octal; text that is not a number gives 0.
    arg.lVal = strtol(value.c_str(), nullptr, 0);
  } else if (type == "bool") {
    arg.vt = VT_BOOL;
    arg.boolVal = value == "0" ? VARIANT_FALSE : VARIANT_TRUE;
  } else if (type == "boolref") {
    // The VARIANT gets no pointer here. Raise points it at event.flag, so every boolref argument
    // of one event shares that one flag.
    arg.vt = VT_BOOL | VT_BYREF;
    event->flag = value == "0" ? VARIANT_FALSE : VARIANT_TRUE;
  } else if (type == "bstr") {
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocString(Wide(value).c_str());
  } else {
    // An unknown type rejects the whole command; the caller frees the arguments already parsed.
    return false;
  }
  event->args.push_back(arg);
  return true;
}

void ClearArgs(PendingEvent* event) {
  for (VARIANT& arg : event->args) {
    // By-reference bools own nothing and their pointer may be unset, so they are skipped; the
    // other arguments, BSTRs above all, are freed.
    if (arg.vt != (VT_BOOL | VT_BYREF)) VariantClear(&arg);
  }
  event->args.clear();
}

}  // namespace

RdpControl* RdpControl::Create() { return new RdpControl(); }

RdpControl::RdpControl()
    : store_("control", kControlProperties), advanced_(AdvancedSettings::Create()), events_(EventPoint::Create(this)) {
  ObjectCreated();
  OpenDoubleRecord();
  char hold[16] = {0};
  DWORD length = GetEnvironmentVariableA("RDPCONTROL_DOUBLE_CONNECT", hold, sizeof hold);
  // When the value does not fit, the call returns the size it needs instead, so the length check
  // makes an over-long value count as not "hold". With hold set, Connect records and queues
  // connecting but never opens a connection.
  holdConnect_ = length > 0 && length < sizeof hold && lstrcmpiA(hold, "hold") == 0;
  commandWindow_ = CreateCommandWindow(this);
  KeepServerUntilProcessEnds();
  RecordLine("created window=" + Hex(commandWindow_) + " " + ProcessCountsText());
}

RdpControl::~RdpControl() {
  RecordLine("destroyed");
  if (commandWindow_ != nullptr) DestroyWindow(commandWindow_);
  if (window_ != nullptr) DestroyWindow(window_);
  StopConnection();
  for (PendingEvent& event : pending_) ClearArgs(&event);
  if (site_ != nullptr) site_->Release();
  // Detach comes before Release because a container may still hold the point after the control is
  // gone.
  events_->Detach();
  events_->Release();
  advanced_->Release();
  ObjectDestroyed();
}

// Events

void RdpControl::Queue(PendingEvent event) {
  RecordLine("queued id=" + std::to_string(event.id));
  // The queue takes over the event's VARIANTs. RaiseNext frees them after raising the event, or
  // the destructor frees them if it is never raised.
  pending_.push_back(event);
  PostMessageW(commandWindow_, WM_RAISE_NEXT, 0, 0);
}

void RdpControl::RaiseNext() {
  if (pending_.empty()) return;
  // The event is taken off the queue before Raise, so a handler that queues more does not see it
  // again.
  PendingEvent event = pending_.front();
  pending_.pop_front();
  Raise(event, "queue");
  ClearArgs(&event);
}

void RdpControl::Raise(PendingEvent& event, const char* from) {
  // connected_ follows the events actually raised, including ones injected by commands. It decides
  // whether Close sends a disconnect and whether Connect starts a connection.
  if (event.id == EVENT_CONNECTED) connected_ = true;
  if (event.id == EVENT_DISCONNECTED) connected_ = false;
  RecordLine("event id=" + std::to_string(event.id) + " args=" + ArgsText(event) + " from=" + from);
  // Arguments go last to first.
  std::vector<VARIANT> reversed(event.args.rbegin(), event.args.rend());
  for (VARIANT& arg : reversed) {
    // A handler's write through this pointer lands in event.flag, where the event-done line reads
    // it, for example as allow= for the close confirmation.
    if (arg.vt == (VT_BOOL | VT_BYREF)) arg.pboolVal = &event.flag;
  }
  DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  IDispatch* sink = events_->Sink();
  // Paired with Release below, so that the control survives until the event-done line is written.
  AddRef();  // the handler may let the container release the control
  if (sink != nullptr) {
    sink->AddRef();
    // The sink's HRESULT is not checked; event-done is written either way.
    sink->Invoke(event.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    sink->Release();
  }
  std::string done = "event-done id=" + std::to_string(event.id) + " from=" + from;
  if (event.id == EVENT_CONFIRM_CLOSE) done += " allow=" + std::to_string(event.flag);
  RecordLine(done);
  Release();
}

bool RdpControl::Command(const std::string& text) {
  std::vector<std::string> words;
  // Splits on spaces and skips runs of them, so "raise  5  i4:2" gives "raise", "5" and "i4:2".
  for (size_t at = 0; (at = text.find_first_not_of(' ', at)) != std::string::npos;) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  PendingEvent event;
  char* end = nullptr;
  bool good = words.size() >= 2 && words[0] == "raise";
  if (good) {
    event.id = strtol(words[1].c_str(), &end, 0);
    // The whole second word must be a number; "5x" leaves end on 'x' and the command is refused.
    good = end != words[1].c_str() && *end == 0;
  }
  // For example, "raise 3 i4:2 bool:0" queues event 3 with an I4 of 2 and a false bool.
  for (size_t i = 2; good && i < words.size(); ++i) good = ParseArgument(words[i], &event);
  if (!good) {
    // Arguments parsed before a bad one are freed here, since the event is never queued.
    ClearArgs(&event);
    RecordLine("command-refused text=" + Quoted(text));
    return false;
  }
  RecordLine("command text=" + Quoted(text));
  Queue(event);
  return true;
}

void RdpControl::KeyReachedWindow(UINT message, WPARAM key) {
  char line[64];
  snprintf(line, sizeof line, "key message=0x%x key=%u", message, static_cast<unsigned>(key));
  RecordLine(line);
}

// Connection

void RdpControl::Connect() {
  const PropertyValue* server = store_.Value(ID_SERVER);
  const PropertyValue* port = advanced_->Store().Value(ID_RDP_PORT);
  const std::string host = server != nullptr ? Utf8(server->text) : std::string();
  // The port defaults to DEFAULT_RDP_PORT when none was put, and the host is empty when no Server
  // was put.
  const int portNumber = port != nullptr ? static_cast<int>(port->number) : static_cast<int>(DEFAULT_RDP_PORT);
  RecordLine("connect host=" + Quoted(host) + " port=" + std::to_string(portNumber));
  // Connecting is queued on every call, even when no connection is started below.
  Queue(Event(EVENT_CONNECTING));
  // A running connect thread or a live session stops here, after the connecting event.
  if (holdConnect_ || connectThread_ != nullptr || connected_) return;
  if (!winsockStarted_) {
    WSADATA data;
    // Winsock is started once and stays started until StopConnection.
    winsockStarted_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  connectThread_ = StartTcpConnect(host, portNumber, commandWindow_);
  // A thread that could not start is reported as a failed connect through a disconnected event.
  if (connectThread_ == nullptr) Queue(EventWithNumber(EVENT_DISCONNECTED, REASON_CONNECT_FAILED));
}

void RdpControl::ConnectDone(SOCKET connected, LONG reason) {
  if (connected != INVALID_SOCKET) {
    // The socket is kept only so that StopConnection can close it.
    socket_ = connected;
    RecordLine("tcp connected");
    Queue(Event(EVENT_CONNECTED));
  } else {
    RecordLine("tcp failed reason=" + std::to_string(reason));
    Queue(EventWithNumber(EVENT_DISCONNECTED, reason));
  }
}

void RdpControl::StopConnection() {
  if (connectThread_ != nullptr) {
    // Blocks until the connect thread has ended; only then are the socket closed and Winsock
    // cleaned up.
    WaitForSingleObject(connectThread_, INFINITE);
    CloseHandle(connectThread_);
    connectThread_ = nullptr;
  }
  if (socket_ != INVALID_SOCKET) {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  if (winsockStarted_) {
    WSACleanup();
    winsockStarted_ = false;
  }
}

void RdpControl::FullScreenPut(LONG before) {
  const PropertyValue* now = store_.Value(ID_FULL_SCREEN);
  // Only a change of the flag queues an event; putting the same value again queues nothing.
  if (now == nullptr || now->number == before) return;
  Queue(Event(now->number != VARIANT_FALSE ? EVENT_ENTER_FULL_SCREEN_MODE : EVENT_LEAVE_FULL_SCREEN_MODE));
}

// IUnknown

STDMETHODIMP RdpControl::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Each interface is handed out through its own base cast so that the pointer has the right
  // vtable. IOleWindow is answered through IOleInPlaceObject, and IPersist through
  // IPersistStreamInit.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kControlInterfaceId)) {
    *object = static_cast<IDispatch*>(this);
  } else if (IsEqualIID(iid, IID_IOleObject)) {
    *object = static_cast<IOleObject*>(this);
  } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceObject)) {
    *object = static_cast<IOleInPlaceObject*>(this);
  } else if (IsEqualIID(iid, IID_IOleInPlaceActiveObject)) {
    *object = static_cast<IOleInPlaceActiveObject*>(this);
  } else if (IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IPersistStreamInit)) {
    *object = static_cast<IPersistStreamInit*>(this);
  } else if (IsEqualIID(iid, IID_IProvideClassInfo)) {
    *object = static_cast<IProvideClassInfo*>(this);
  } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
    *object = static_cast<IConnectionPointContainer*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) RdpControl::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

STDMETHODIMP_(ULONG) RdpControl::Release() {
  LONG left = InterlockedDecrement(&references_);
  // The destructor run at zero also releases the event point and the advanced-settings object.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// IDispatch

STDMETHODIMP RdpControl::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP RdpControl::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP RdpControl::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP RdpControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO*, UINT*) {
  // The flag's value is read before the store runs, so that a put can be compared with it
  // afterwards.
  const PropertyValue* fullScreen = store_.Value(ID_FULL_SCREEN);
  const LONG fullScreenBefore = fullScreen != nullptr ? fullScreen->number : VARIANT_FALSE;
  const PropertyRow* row = nullptr;
  HRESULT checked = store_.Invoke(id, flags, params, result, &row);
  if (FAILED(checked)) return checked;
  // A get of AdvancedSettings hands out the one advanced-settings object, with a new reference for
  // the caller.
  if (id == ID_ADVANCED_SETTINGS && result != nullptr) {
    VariantInit(result);
    result->vt = VT_DISPATCH;
    result->pdispVal = advanced_;
    advanced_->AddRef();
  } else if (id == ID_CONNECT) {
    Connect();
  } else if (id == ID_FULL_SCREEN && (flags & DISPATCH_PROPERTYPUT) != 0) {
    FullScreenPut(fullScreenBefore);
  }
  return S_OK;
}

// IOleObject

STDMETHODIMP RdpControl::SetClientSite(IOleClientSite* site) {
  // AddRef comes before Release so that setting the same site again does not free it in between.
  if (site != nullptr) site->AddRef();
  if (site_ != nullptr) site_->Release();
  site_ = site;
  RecordLine(std::string("client-site set=") + (site != nullptr ? "1" : "0"));
  return S_OK;
}

STDMETHODIMP RdpControl::GetClientSite(IOleClientSite** site) {
  if (site == nullptr) return E_POINTER;
  *site = site_;
  if (site_ != nullptr) site_->AddRef();
  return S_OK;
}

STDMETHODIMP RdpControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

STDMETHODIMP RdpControl::Close(DWORD) {
  RecordLine("close");
  // Holds the control through the whole close, since a disconnect handler may make the container
  // let go of it.
  AddRef();
  // A session that is still up ends with the control, and the container hears of it.
  if (connected_) {
    PendingEvent ended = EventWithNumber(EVENT_DISCONNECTED, REASON_LOCAL);
    // Raised at once rather than queued, so the handler runs before Close returns.
    Raise(ended, "close");
    ClearArgs(&ended);
  }
  InPlaceDeactivate();
  StopConnection();
  Release();
  return S_OK;
}

STDMETHODIMP RdpControl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
STDMETHODIMP RdpControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP RdpControl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
STDMETHODIMP RdpControl::GetClipboardData(DWORD, IDataObject** data) {
  if (data != nullptr) *data = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP RdpControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND, LPCRECT) {
  // Any other verb returns OLEOBJ_S_INVALIDVERB, a success code, without activating the control.
  if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_UIACTIVATE && verb != OLEIVERB_SHOW &&
      verb != OLEIVERB_PRIMARY) {
    return OLEOBJ_S_INVALIDVERB;
  }
  if (window_ != nullptr) return S_OK;
  // A site passed with the verb wins over the one from SetClientSite and is not kept.
  IOleClientSite* client = site != nullptr ? site : site_;
  IOleInPlaceSite* inPlace = nullptr;
  if (client == nullptr ||
      FAILED(client->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)))) {
    RecordLine("activate-refused reason=site");
    return E_NOINTERFACE;
  }
  // S_FALSE is a refusal too.
  HRESULT result = inPlace->CanInPlaceActivate() == S_OK ? S_OK : E_FAIL;
  HWND parent = nullptr;
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = nullptr;
  RECT position = {}, clip = {};
  OLEINPLACEFRAMEINFO info = {};
  info.cb = sizeof info;
  // Each step runs only if every earlier one succeeded; the first failure becomes the result.
  if (SUCCEEDED(result)) result = inPlace->OnInPlaceActivate();
  if (SUCCEEDED(result)) result = inPlace->GetWindow(&parent);
  if (SUCCEEDED(result)) result = inPlace->GetWindowContext(&frame, &document, &position, &clip, &info);
  if (SUCCEEDED(result)) {
    window_ = CreateInPlaceWindow(this, parent, position);
    RecordLine("activate parent=" + Hex(parent) + " window=" + Hex(window_) + " rect=" + RectText(position) +
               " frame=" + (frame != nullptr ? "1" : "0"));
    // When the window is not created, the activate line is still written, with a null window, and
    // the call fails.
    if (window_ == nullptr) result = E_FAIL;
  } else {
    RecordLine("activate-refused reason=context");
  }
  // The frame and document are only released, never kept; the window is placed here from position
  // and later by SetObjectRects.
  if (frame != nullptr) frame->Release();
  if (document != nullptr) document->Release();
  inPlace->Release();
  return SUCCEEDED(result) ? S_OK : result;
}

STDMETHODIMP RdpControl::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs != nullptr) *verbs = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP RdpControl::Update() { return S_OK; }
STDMETHODIMP RdpControl::IsUpToDate() { return S_OK; }

STDMETHODIMP RdpControl::GetUserClassID(CLSID* classId) {
  if (classId == nullptr) return E_POINTER;
  *classId = kControlClassId;
  return S_OK;
}

STDMETHODIMP RdpControl::GetUserType(DWORD, LPOLESTR* type) {
  if (type != nullptr) *type = nullptr;
  // OLE_S_USEREG tells the caller to take the user type name from the registry.
  return OLE_S_USEREG;
}

STDMETHODIMP RdpControl::SetExtent(DWORD, SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  extent_ = *size;
  return S_OK;
}

STDMETHODIMP RdpControl::GetExtent(DWORD, SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  *size = extent_;
  return S_OK;
}

STDMETHODIMP RdpControl::Advise(IAdviseSink*, DWORD* connection) {
  if (connection != nullptr) *connection = 0;
  return E_NOTIMPL;
}
STDMETHODIMP RdpControl::Unadvise(DWORD) { return E_NOTIMPL; }
STDMETHODIMP RdpControl::EnumAdvise(IEnumSTATDATA** advises) {
  if (advises != nullptr) *advises = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP RdpControl::GetMiscStatus(DWORD, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
            OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
  return S_OK;
}

STDMETHODIMP RdpControl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// IOleWindow

STDMETHODIMP RdpControl::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = window_;
  // Null until in-place activation creates the window, and null again after deactivation.
  return window_ != nullptr ? S_OK : E_FAIL;
}

STDMETHODIMP RdpControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// IOleInPlaceObject

STDMETHODIMP RdpControl::InPlaceDeactivate() {
  // Calls after the first do nothing, so the site hears OnInPlaceDeactivate once per activation.
  if (window_ == nullptr) return S_OK;
  DestroyWindow(window_);
  window_ = nullptr;
  RecordLine("deactivate");
  IOleInPlaceSite* inPlace = nullptr;
  if (site_ != nullptr && SUCCEEDED(site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)))) {
    inPlace->OnInPlaceDeactivate();
    inPlace->Release();
  }
  return S_OK;
}

STDMETHODIMP RdpControl::UIDeactivate() { return S_OK; }

STDMETHODIMP RdpControl::SetObjectRects(LPCRECT position, LPCRECT) {
  if (position == nullptr) return E_POINTER;
  RecordLine("rects rect=" + RectText(*position));
  if (window_ != nullptr) {
    MoveWindow(window_, position->left, position->top, position->right - position->left,
               position->bottom - position->top, TRUE);
  }
  return S_OK;
}

STDMETHODIMP RdpControl::ReactivateAndUndo() { return E_NOTIMPL; }

// IOleInPlaceActiveObject

STDMETHODIMP RdpControl::TranslateAccelerator(LPMSG message) {
  if (message == nullptr) return E_POINTER;
  char line[64];
  snprintf(line, sizeof line, "accelerator message=0x%x key=%u", message->message,
           static_cast<unsigned>(message->wParam));
  RecordLine(line);
  // S_FALSE tells the container that the message was not used, so the container goes on handling
  // it; the key is only recorded.
  return S_FALSE;
}

STDMETHODIMP RdpControl::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP RdpControl::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP RdpControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
STDMETHODIMP RdpControl::EnableModeless(BOOL) { return S_OK; }

// IPersistStreamInit: the control keeps no state of its own between runs.

STDMETHODIMP RdpControl::GetClassID(CLSID* classId) { return GetUserClassID(classId); }
STDMETHODIMP RdpControl::IsDirty() { return S_FALSE; }
STDMETHODIMP RdpControl::Load(LPSTREAM) {
  RecordLine("load");
  return S_OK;
}
STDMETHODIMP RdpControl::Save(LPSTREAM, BOOL) { return S_OK; }
STDMETHODIMP RdpControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  size->QuadPart = 0;
  return S_OK;
}
STDMETHODIMP RdpControl::InitNew() {
  RecordLine("initnew");
  return S_OK;
}

// IProvideClassInfo

STDMETHODIMP RdpControl::GetClassInfo(ITypeInfo** info) {
  HRESULT result = GetControlClassInfo(info);
  if (FAILED(result)) {
    char line[48];
    snprintf(line, sizeof line, "classinfo-failed hr=0x%lx", static_cast<unsigned long>(result));
    RecordLine(line);
  }
  return result;
}

// IConnectionPointContainer

STDMETHODIMP RdpControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points != nullptr) *points = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP RdpControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  // Only the event interface has a point; any other id gets CONNECT_E_NOCONNECTION.
  if (!IsEqualIID(iid, kEventInterfaceId)) return CONNECT_E_NOCONNECTION;
  *point = events_;
  // Returns the same point object every time, with a new reference for the caller.
  events_->AddRef();
  return S_OK;
}
