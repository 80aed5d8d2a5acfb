/*
 * Hosts one control per ControlSite. Create turns the class id string into a CLSID, and Start
 * brings the control up: it sets the client site before or after InitNew as the control's misc
 * status asks, connects events, sets the extent, activates in place, then fetches the in-place and
 * active-object interfaces. Destroy takes the control down in reverse order. The site answers the
 * control's container calls through its five interfaces, mostly with fixed answers, and its
 * IDispatch serves the ambient properties from kAmbients. Create hands the caller one reference,
 * QueryInterface and GetWindowContext add one for each interface they give out, and the last
 * Release deletes the site.
 */
#include "control_site.h"

#include <olectl.h>

namespace {

// A container in user mode, drawn in the system's colours; what else a control asks of its
// container it does not get.
struct Ambient {
  // Each ambient property the container answers holds three things: its dispatch id, the VARIANT
  // type Invoke gives it, and a function that makes its value at the time of each call.
  DISPID id;
  VARTYPE type;
  LONG (*value)();
};

LONG True() { return VARIANT_TRUE; }
LONG False() { return VARIANT_FALSE; }
LONG Locale() { return static_cast<LONG>(GetUserDefaultLCID()); }
LONG BackColor() { return static_cast<LONG>(GetSysColor(COLOR_BTNFACE)); }
LONG ForeColor() { return static_cast<LONG>(GetSysColor(COLOR_WINDOWTEXT)); }

// Invoke searches this table in order; an id that is not listed gets DISP_E_MEMBERNOTFOUND, so the
// control falls back on its own default.
const Ambient kAmbients[] = {
    {DISPID_AMBIENT_USERMODE, VT_BOOL, True},
    {DISPID_AMBIENT_UIDEAD, VT_BOOL, False},
    {DISPID_AMBIENT_SHOWGRABHANDLES, VT_BOOL, False},
    {DISPID_AMBIENT_SHOWHATCHING, VT_BOOL, False},
    {DISPID_AMBIENT_MESSAGEREFLECT, VT_BOOL, False},
    {DISPID_AMBIENT_DISPLAYASDEFAULT, VT_BOOL, False},
    {DISPID_AMBIENT_SUPPORTSMNEMONICS, VT_BOOL, False},
    {DISPID_AMBIENT_AUTOCLIP, VT_BOOL, True},
    {DISPID_AMBIENT_LOCALEID, VT_I4, Locale},
    {DISPID_AMBIENT_BACKCOLOR, VT_I4, BackColor},
    {DISPID_AMBIENT_FORECOLOR, VT_I4, ForeColor},
};

// Pixels of the screen as HIMETRIC (hundredths of a millimetre), the unit of extents.
SIZEL PixelsToHimetric(const RECT& rect) {
  // The screen's DPI is used, or 96 when no screen DC can be had. Example: a 200-pixel width at 96
  // DPI becomes MulDiv(200, 2540, 96) = 5292, at 2540 HIMETRIC to the inch, rounded.
  HDC screen = GetDC(nullptr);
  const int dpiX = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  const int dpiY = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return SIZEL{MulDiv(rect.right - rect.left, 2540, dpiX), MulDiv(rect.bottom - rect.top, 2540, dpiY)};
}

template <typename T>
void ReleaseAndClear(T** pointer) {
  if (*pointer == nullptr) return;
  // The field is cleared before Release, so a call back into the site made during the release sees
  // null rather than a pointer that is going away.
  T* held = *pointer;
  *pointer = nullptr;
  held->Release();
}

}  // namespace

ControlSite* ControlSite::Create(HWND parent, const TemplateControl& control, const RECT& rect,
                                 ControlEventTarget* events) {
  CLSID classId;
  // A class id string that cannot be turned into a CLSID gives null before any site exists.
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(control.classId.c_str()), &classId))) return nullptr;
  ControlSite* site = new ControlSite(parent, control.id, rect);
  // Destroy checks each member for null, so it takes down whatever part of Start succeeded and
  // drops the reference that new gave.
  if (!site->Start(classId, events)) {
    site->Destroy();
    return nullptr;
  }
  return site;
}

ControlSite::ControlSite(HWND parent, int id, const RECT& rect) : parent_(parent), id_(id), rect_(rect) {}

ControlSite::~ControlSite() = default;

bool ControlSite::Start(const CLSID& classId, ControlEventTarget* events) {
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                              reinterpret_cast<void**>(&object_)))) {
    return false;
  }
  DWORD misc = 0;
  // Controls that set OLEMISC_SETCLIENTSITEFIRST get their client site before initialisation; the
  // others get it after InitNew.
  object_->GetMiscStatus(DVASPECT_CONTENT, &misc);
  const bool siteFirst = (misc & OLEMISC_SETCLIENTSITEFIRST) != 0;
  if (siteFirst) object_->SetClientSite(this);
  // A fresh state: the control is created without saved state.
  IPersistStreamInit* persist = nullptr;
  // A control without IPersistStreamInit skips initialisation; a control whose InitNew fails is
  // not started.
  if (SUCCEEDED(object_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    HRESULT initialised = persist->InitNew();
    persist->Release();
    if (FAILED(initialised)) return false;
  }
  if (!siteFirst) object_->SetClientSite(this);
  // A control with no IDispatch leaves dispatch_ null, and Dispatch() then reports null.
  object_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_));

  // Before activation, so that nothing the control raises on its way up is lost. A control
  // without events is still a control.
  sink_ = EventSink::Create(id_, events);
  sink_->Connect(object_);

  // SetExtent takes HIMETRIC, so the pixel rect is converted; DoVerb takes the pixel rect itself,
  // with parent_ as the window to activate in.
  SIZEL extent = PixelsToHimetric(rect_);
  object_->SetExtent(DVASPECT_CONTENT, &extent);
  if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, parent_, &rect_))) return false;
  if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace_)))) {
    // A windowless control gives no window, which leaves controlWindow_ null; a windowed one is
    // given the template's id so GetDlgItem finds it.
    inPlace_->GetWindow(&controlWindow_);
  }
  if (controlWindow_ != nullptr) SetWindowLongPtrW(controlWindow_, GWLP_ID, id_);
  // The control may already have passed its active object through SetActiveObject during
  // activation; it is queried directly only when it has not.
  if (activeObject_ == nullptr) {
    object_->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&activeObject_));
  }
  return true;
}

void ControlSite::Destroy() {
  // The extra reference keeps the site alive while the closing control calls back into it and
  // takes and drops references. The first Release below balances it; the second drops the
  // reference Create handed out, which deletes the site unless the control still holds one.
  AddRef();  // the control's calls back into the site while it closes
  if (object_ != nullptr) {
    // The order is: deactivate in place, close without saving, then cut the client site, so the
    // control's calls while it closes still reach a live site.
    if (inPlace_ != nullptr) inPlace_->InPlaceDeactivate();
    object_->Close(OLECLOSE_NOSAVE);
    object_->SetClientSite(nullptr);
  }
  if (sink_ != nullptr) {
    // Events are disconnected only after Close, which is why events raised during closing still
    // arrive.
    sink_->Disconnect();
    ReleaseAndClear(&sink_);
  }
  controlWindow_ = nullptr;
  ReleaseAndClear(&activeObject_);
  ReleaseAndClear(&inPlace_);
  ReleaseAndClear(&dispatch_);
  ReleaseAndClear(&object_);
  Release();
  Release();  // the caller's
}

bool ControlSite::ForwardAccelerator(MSG* message) {
  // Only keyboard messages aimed at the control's window or one of its descendants are offered; a
  // windowless control, or one without an active object, gets none.
  if (activeObject_ == nullptr || controlWindow_ == nullptr || message->message < WM_KEYFIRST ||
      message->message > WM_KEYLAST) {
    return false;
  }
  if (message->hwnd != controlWindow_ && !IsChild(controlWindow_, message->hwnd)) return false;
  // S_OK means the control used the message; S_FALSE or an error leaves the message to the dialog.
  return activeObject_->TranslateAccelerator(message) == S_OK;
}

void ControlSite::Move(const RECT& rect) {
  rect_ = rect;
  // With an in-place object, the control is told its new position and clip, both the same rect;
  // otherwise its window, if it has one, is moved directly.
  if (inPlace_ != nullptr) {
    inPlace_->SetObjectRects(&rect_, &rect_);
  } else if (controlWindow_ != nullptr) {
    MoveWindow(controlWindow_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  }
}

// IUnknown

STDMETHODIMP ControlSite::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // IUnknown always maps to the IOleClientSite pointer, so every identity query returns the same
  // address. IOleWindow and IOleInPlaceUIWindow are bases of more than one interface here, so each
  // is given through one fixed path.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
    *object = static_cast<IOleClientSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite)) {
    *object = static_cast<IOleInPlaceSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame)) {
    *object = static_cast<IOleInPlaceFrame*>(this);
  } else if (IsEqualIID(iid, IID_IOleControlSite)) {
    *object = static_cast<IOleControlSite*>(this);
  } else if (IsEqualIID(iid, IID_IDispatch)) {
    *object = static_cast<IDispatch*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) ControlSite::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

STDMETHODIMP_(ULONG) ControlSite::Release() {
  // The count starts at 1 for the creator; the Release that reaches zero deletes the site, so no
  // member may be touched after it.
  LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// IOleClientSite: nothing is saved and there is no document around the control.

STDMETHODIMP ControlSite::SaveObject() { return E_NOTIMPL; }
STDMETHODIMP ControlSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP ControlSite::GetContainer(IOleContainer** container) {
  if (container != nullptr) *container = nullptr;
  return E_NOINTERFACE;
}
STDMETHODIMP ControlSite::ShowObject() { return S_OK; }
STDMETHODIMP ControlSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP ControlSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// IOleWindow

STDMETHODIMP ControlSite::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = parent_;
  return S_OK;
}
STDMETHODIMP ControlSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// IOleInPlaceSite

STDMETHODIMP ControlSite::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP ControlSite::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP ControlSite::OnUIActivate() { return S_OK; }

STDMETHODIMP ControlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                           LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr || info == nullptr) {
    return E_POINTER;
  }
  *frame = static_cast<IOleInPlaceFrame*>(this);
  // The frame is an out parameter and so gets its own reference. The document is null because
  // there is no separate document window, and position and clip are both the current rect.
  AddRef();
  *document = nullptr;
  *position = rect_;
  *clip = rect_;
  info->fMDIApp = FALSE;
  info->hwndFrame = parent_;
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

STDMETHODIMP ControlSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP ControlSite::OnUIDeactivate(BOOL) { return S_OK; }
STDMETHODIMP ControlSite::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP ControlSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP ControlSite::DeactivateAndUndo() { return E_NOTIMPL; }

STDMETHODIMP ControlSite::OnPosRectChange(LPCRECT position) {
  if (position == nullptr) return E_POINTER;
  // The site grants whatever position the control asks for and passes it back as both position and
  // clip.
  rect_ = *position;
  if (inPlace_ != nullptr) inPlace_->SetObjectRects(&rect_, &rect_);
  return S_OK;
}

// IOleInPlaceUIWindow and IOleInPlaceFrame: no toolbars, no menus, no status bar.

STDMETHODIMP ControlSite::GetBorder(LPRECT) { return INPLACE_E_NOTOOLSPACE; }
STDMETHODIMP ControlSite::RequestBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }
STDMETHODIMP ControlSite::SetBorderSpace(LPCBORDERWIDTHS) { return S_OK; }

STDMETHODIMP ControlSite::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) {
  // The new object gets its reference before the old one is released, so passing in the object
  // already held does not free it in between.
  if (object != nullptr) object->AddRef();
  ReleaseAndClear(&activeObject_);
  activeObject_ = object;
  return S_OK;
}

STDMETHODIMP ControlSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return S_OK; }
STDMETHODIMP ControlSite::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
STDMETHODIMP ControlSite::RemoveMenus(HMENU) { return S_OK; }
STDMETHODIMP ControlSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP ControlSite::EnableModeless(BOOL) { return S_OK; }
STDMETHODIMP ControlSite::TranslateAccelerator(LPMSG, WORD) { return S_FALSE; }

// IOleControlSite

STDMETHODIMP ControlSite::OnControlInfoChanged() { return S_OK; }
STDMETHODIMP ControlSite::LockInPlaceActive(BOOL) { return S_OK; }
STDMETHODIMP ControlSite::GetExtendedControl(IDispatch** control) {
  if (control != nullptr) *control = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP ControlSite::TransformCoords(POINTL*, POINTF*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP ControlSite::TranslateAccelerator(LPMSG, DWORD) { return S_FALSE; }
STDMETHODIMP ControlSite::OnFocus(BOOL) { return S_OK; }
STDMETHODIMP ControlSite::ShowPropertyFrame() { return E_NOTIMPL; }

// IDispatch: the ambient properties

STDMETHODIMP ControlSite::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}
STDMETHODIMP ControlSite::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP ControlSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP ControlSite::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                 EXCEPINFO*, UINT*) {
  // Only property gets are answered; property sets and method calls find no member.
  if ((flags & DISPATCH_PROPERTYGET) == 0) return DISP_E_MEMBERNOTFOUND;
  for (const Ambient& ambient : kAmbients) {
    if (ambient.id != id) continue;
    if (result == nullptr) return E_POINTER;
    VariantInit(result);
    result->vt = ambient.type;
    // Booleans go into boolVal as VARIANT_TRUE or VARIANT_FALSE; the locale and colours go into
    // lVal.
    if (ambient.type == VT_BOOL) {
      result->boolVal = static_cast<VARIANT_BOOL>(ambient.value());
    } else {
      result->lVal = ambient.value();
    }
    return S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}
