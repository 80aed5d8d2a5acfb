// Hosts one control, named by its class id, in a window: creates it, gives it a fresh state
// (no saved state), sites it and activates it in place, connects its events, lets it see
// keyboard messages first, moves it, and takes it down. The site is what the control sees of
// its container: client site, in-place site and frame, control site, and the ambient
// properties of a container in user mode.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include "dialog_template.h"
#include "event_sink.h"

class ControlSite : public IOleClientSite,
                    public IOleInPlaceSite,
                    public IOleInPlaceFrame,
                    public IOleControlSite,
                    public IDispatch {
 public:
  // Creates the control of `control` at `rect` (pixels, in `parent`'s client area) and connects
  // its events to `events`. Null when the control cannot be created or activated.
  static ControlSite* Create(HWND parent, const TemplateControl& control, const RECT& rect,
                             ControlEventTarget* events);
  // Deactivates and closes the control, then stops its events and lets it go; events that it
  // raises while it closes still arrive. Releases the caller's reference.
  void Destroy();

  int Id() const { return id_; }
  // The control's own window (given the template's id), or null for a windowless control.
  HWND Window() const { return controlWindow_; }
  // The control's dispatch interface; null when it has none.
  IDispatch* Dispatch() const { return dispatch_; }
  // True when the control took the keyboard message, sent to its window or one of that
  // window's children, as one of its accelerators.
  bool ForwardAccelerator(MSG* message);
  // Places the control at `rect` in the parent's client area.
  void Move(const RECT& rect);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IOleClientSite
  STDMETHODIMP SaveObject() override;
  STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  STDMETHODIMP GetContainer(IOleContainer** container) override;
  STDMETHODIMP ShowObject() override;
  STDMETHODIMP OnShowWindow(BOOL show) override;
  STDMETHODIMP RequestNewObjectLayout() override;
  // IOleWindow (of the in-place site and of the frame)
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override;
  STDMETHODIMP OnInPlaceActivate() override;
  STDMETHODIMP OnUIActivate() override;
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
  STDMETHODIMP Scroll(SIZE extent) override;
  STDMETHODIMP OnUIDeactivate(BOOL undoable) override;
  STDMETHODIMP OnInPlaceDeactivate() override;
  STDMETHODIMP DiscardUndoState() override;
  STDMETHODIMP DeactivateAndUndo() override;
  STDMETHODIMP OnPosRectChange(LPCRECT position) override;
  // IOleInPlaceUIWindow and IOleInPlaceFrame
  STDMETHODIMP GetBorder(LPRECT border) override;
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS widths) override;
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override;
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override;
  STDMETHODIMP InsertMenus(HMENU menu, LPOLEMENUGROUPWIDTHS widths) override;
  STDMETHODIMP SetMenu(HMENU menu, HOLEMENU shared, HWND activeObject) override;
  STDMETHODIMP RemoveMenus(HMENU menu) override;
  STDMETHODIMP SetStatusText(LPCOLESTR text) override;
  STDMETHODIMP EnableModeless(BOOL enable) override;
  STDMETHODIMP TranslateAccelerator(LPMSG message, WORD id) override;
  // IOleControlSite
  STDMETHODIMP OnControlInfoChanged() override;
  STDMETHODIMP LockInPlaceActive(BOOL lock) override;
  STDMETHODIMP GetExtendedControl(IDispatch** control) override;
  STDMETHODIMP TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) override;
  STDMETHODIMP TranslateAccelerator(LPMSG message, DWORD modifiers) override;
  STDMETHODIMP OnFocus(BOOL gotFocus) override;
  STDMETHODIMP ShowPropertyFrame() override;
  // IDispatch: the ambient properties
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                             DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

 private:
  ControlSite(HWND parent, int id, const RECT& rect);
  virtual ~ControlSite();
  bool Start(const CLSID& classId, ControlEventTarget* events);

  LONG references_ = 1;
  const HWND parent_;
  const int id_;
  RECT rect_;
  IOleObject* object_ = nullptr;
  IOleInPlaceObject* inPlace_ = nullptr;
  IOleInPlaceActiveObject* activeObject_ = nullptr;
  IDispatch* dispatch_ = nullptr;
  EventSink* sink_ = nullptr;
  HWND controlWindow_ = nullptr;
};
