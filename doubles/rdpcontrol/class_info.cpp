/*
 * Builds, on each call, an in-memory type library with two dispinterfaces based on IDispatch from
 * stdole2.tlb. One is the control's own interface with no members; the other is an event interface
 * with one method per kEvents row. A creatable control coclass implements the first and sources
 * the second. Build runs each step only while every earlier one succeeded, keeps the first failing
 * result, releases each intermediate object whatever the outcome, and hands the caller only the
 * coclass's ITypeInfo.
 */
#include "class_info.h"

#include "control_identity.h"

namespace {

// One method of the event interface: its dispatch id, its name and at most one parameter.
struct EventMethod {
  LONG id;
  const wchar_t* name;
  const wchar_t* argument;  // null: none
  VARTYPE type;             // of the argument; VT_PTR: a pointer to a flag
};

// Each row becomes one method, at the index of its place in this table.
const EventMethod kEvents[] = {
    {EVENT_CONNECTING, L"OnConnecting", nullptr, VT_EMPTY},
    {EVENT_CONNECTED, L"OnConnected", nullptr, VT_EMPTY},
    {EVENT_DISCONNECTED, L"OnDisconnected", L"discReason", VT_I4},
    {EVENT_ENTER_FULL_SCREEN_MODE, L"OnEnterFullScreenMode", nullptr, VT_EMPTY},
    {EVENT_LEAVE_FULL_SCREEN_MODE, L"OnLeaveFullScreenMode", nullptr, VT_EMPTY},
    {EVENT_FATAL_ERROR, L"OnFatalError", L"errorCode", VT_I4},
    {EVENT_REQUEST_CONTAINER_MINIMIZE, L"OnRequestContainerMinimize", nullptr, VT_EMPTY},
    {EVENT_CONFIRM_CLOSE, L"OnConfirmClose", L"allowClose", VT_PTR},
    {EVENT_LOGON_ERROR, L"OnLogonError", L"lError", VT_I4},
};

// Accepts a pointer that is already null, so Build's clean-up can run after whichever step failed.
template <typename T>
void ReleaseAndClear(T** pointer) {
  if (*pointer != nullptr) (*pointer)->Release();
  *pointer = nullptr;
}

// A dispinterface on IDispatch.
HRESULT MakeDispinterface(ICreateTypeLib2* library, ITypeInfo* dispatch, const wchar_t* name, const IID& iid,
                          ICreateTypeInfo** made) {
  // If a later step fails, *made still holds the new type info, and the caller releases it.
  HRESULT result = library->CreateTypeInfo(const_cast<LPOLESTR>(name), TKIND_DISPATCH, made);
  if (FAILED(result)) return result;
  HREFTYPE base = 0;
  if (FAILED(result = (*made)->SetGuid(iid)) || FAILED(result = (*made)->AddRefTypeInfo(dispatch, &base)) ||
      FAILED(result = (*made)->AddImplType(0, base))) {
    return result;
  }
  return S_OK;
}

HRESULT AddEvents(ICreateTypeInfo* events) {
  UINT index = 0;
  for (const EventMethod& event : kEvents) {
    // The pointed-to type for a VT_PTR argument, so the allow-close flag is described as a pointer
    // to a VT_BOOL.
    TYPEDESC flag = {};
    flag.vt = VT_BOOL;
    ELEMDESC argument = {};
    argument.tdesc.vt = event.type;
    if (event.type == VT_PTR) argument.tdesc.lptdesc = &flag;
    argument.paramdesc.wParamFlags = PARAMFLAG_FIN;
    FUNCDESC method = {};
    method.memid = event.id;
    method.funckind = FUNC_DISPATCH;
    method.invkind = INVOKE_FUNC;
    method.callconv = CC_STDCALL;
    // A row with no argument name gets no parameter, whatever its type field says.
    method.cParams = event.argument != nullptr ? 1 : 0;
    method.lprgelemdescParam = event.argument != nullptr ? &argument : nullptr;
    method.elemdescFunc.tdesc.vt = VT_VOID;
    HRESULT result = events->AddFuncDesc(index, &method);
    if (FAILED(result)) return result;
    // With no argument the name count passed is 1, so only the method's name is given.
    LPOLESTR names[2] = {const_cast<LPOLESTR>(event.name), const_cast<LPOLESTR>(event.argument)};
    result = events->SetFuncAndParamNames(index, names, event.argument != nullptr ? 2 : 1);
    if (FAILED(result)) return result;
    ++index;
  }
  return S_OK;
}

// Adds `made` to the coclass as implemented interface `index` with `flags`, through an ITypeInfo
// queried from it; that reference is released whether the adding succeeds or not.
HRESULT AddImplemented(ICreateTypeInfo* coclass, ICreateTypeInfo* made, UINT index, INT flags) {
  ITypeInfo* info = nullptr;
  HRESULT result = made->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&info));
  if (FAILED(result)) return result;
  HREFTYPE reference = 0;
  if (SUCCEEDED(result = coclass->AddRefTypeInfo(info, &reference)) &&
      SUCCEEDED(result = coclass->AddImplType(index, reference))) {
    result = coclass->SetImplTypeFlags(index, flags);
  }
  info->Release();
  return result;
}

HRESULT Build(ITypeInfo** made) {
  ITypeLib* standard = nullptr;
  ITypeInfo* dispatch = nullptr;
  ICreateTypeLib2* library = nullptr;
  ICreateTypeInfo* control = nullptr;
  ICreateTypeInfo* events = nullptr;
  ICreateTypeInfo* coclass = nullptr;
  // stdole2.tlb supplies IDispatch, which both dispinterfaces name as their base type.
  HRESULT result = LoadTypeLib(L"stdole2.tlb", &standard);
  if (SUCCEEDED(result)) result = standard->GetTypeInfoOfGuid(IID_IDispatch, &dispatch);
  // The library is given a file name but is never saved here; only its in-memory type information
  // is used.
  if (SUCCEEDED(result)) result = CreateTypeLib2(SYS_WIN32, const_cast<LPOLESTR>(L"RdpControlDouble.tlb"), &library);
  if (SUCCEEDED(result)) result = library->SetGuid(kTypeLibraryId);
  if (SUCCEEDED(result)) result = library->SetName(const_cast<LPOLESTR>(L"RdpControlDouble"));
  if (SUCCEEDED(result)) result = library->SetVersion(1, 0);
  if (SUCCEEDED(result)) result = MakeDispinterface(library, dispatch, L"RdpControl", kControlInterfaceId, &control);
  // Laid out with no members of its own, so the control's interface describes nothing beyond
  // IDispatch.
  if (SUCCEEDED(result)) result = control->LayOut();
  if (SUCCEEDED(result)) result = MakeDispinterface(library, dispatch, L"RdpControlEvents", kEventInterfaceId, &events);
  if (SUCCEEDED(result)) result = AddEvents(events);
  if (SUCCEEDED(result)) result = events->LayOut();
  if (SUCCEEDED(result)) result = library->CreateTypeInfo(const_cast<LPOLESTR>(L"RdpControlDoubleClass"), TKIND_COCLASS, &coclass);
  if (SUCCEEDED(result)) result = coclass->SetGuid(kControlClassId);
  if (SUCCEEDED(result)) result = coclass->SetTypeFlags(TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
  // The control's own interface first, so that a container that takes the first implemented
  // interface rather than the default source gets the wrong one.
  if (SUCCEEDED(result)) result = AddImplemented(coclass, control, 0, IMPLTYPEFLAG_FDEFAULT);
  // Index 1, marked both default and source, is the event interface a container should connect to.
  if (SUCCEEDED(result)) result = AddImplemented(coclass, events, 1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  if (SUCCEEDED(result)) result = coclass->LayOut();
  if (SUCCEEDED(result)) result = coclass->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(made));
  // Released in reverse order of creation; the caller's reference through *made is separate and
  // stays.
  ReleaseAndClear(&coclass);
  ReleaseAndClear(&events);
  ReleaseAndClear(&control);
  ReleaseAndClear(&library);
  ReleaseAndClear(&dispatch);
  ReleaseAndClear(&standard);
  return result;
}

}  // namespace

// A null out-pointer is refused before anything is built; otherwise *coclass is cleared first, so
// a failure leaves it null.
HRESULT GetControlClassInfo(ITypeInfo** coclass) {
  if (coclass == nullptr) return E_POINTER;
  *coclass = nullptr;
  return Build(coclass);
}
