/*
 * Holds the two dispatch tables and a store that checks each IDispatch::Invoke against one of
 * them. The store then keeps, answers or refuses the call and writes one record line for it.
 * Invoke finds the row by a linear scan and sorts the call by the row's kind into a method call, a
 * put or a get. Every mismatch goes through Refuse, which records the reason and maps it to the
 * HRESULT. Values put are kept in a map by id and read back by later gets and, through Value, by
 * the control.
 */
#include "property_table.h"

#include <stdio.h>

#include "double_record.h"

// Each table ends with a row whose name is null; Find stops on the name, not on the id.
const PropertyRow kControlProperties[] = {
    {ID_SERVER, "Server", KIND_TEXT},
    {3, "UserName", KIND_TEXT},
    {5, "ConnectingText", KIND_TEXT},
    {12, "DesktopWidth", KIND_NUMBER},
    {13, "DesktopHeight", KIND_NUMBER},
    {19, "FullScreenTitle", KIND_TEXT},
    {ID_CONNECT, "Connect", KIND_METHOD},
    {ID_ADVANCED_SETTINGS, "AdvancedSettings", KIND_OBJECT},
    {100, "ColorDepth", KIND_NUMBER},
    {ID_FULL_SCREEN, "FullScreen", KIND_FLAG},
    {0, nullptr, KIND_TEXT},
};

const PropertyRow kAdvancedProperties[] = {
    {ID_RDP_PORT, "RDPPort", KIND_NUMBER},
    {113, "MaximizeShell", KIND_NUMBER},
    {163, "shutdownTimeout", KIND_NUMBER},
    {178, "ConnectToServerConsole", KIND_FLAG},
    {184, "SmartSizing", KIND_FLAG},
    {186, "ClearTextPassword", KIND_TEXT},
    {187, "DisplayConnectionBar", KIND_FLAG},
    {191, "RedirectDrives", KIND_FLAG},
    {192, "RedirectPrinters", KIND_FLAG},
    {200, "PerformanceFlags", KIND_NUMBER},
    {210, "ConnectionBarShowMinimizeButton", KIND_FLAG},
    {211, "ConnectionBarShowRestoreButton", KIND_FLAG},
    {213, "RedirectClipboard", KIND_FLAG},
    {216, "ConnectionBarShowPinButton", KIND_FLAG},
    {228, "ConnectToAdministerServer", KIND_FLAG},
    {0, nullptr, KIND_TEXT},
};

namespace {

// The one VARIANT type that a put of each kind must carry and that a get answers with; a method
// has none, so it gets VT_EMPTY.
VARTYPE TypeOf(PropertyKind kind) {
  switch (kind) {
    case KIND_TEXT: return VT_BSTR;
    case KIND_NUMBER: return VT_I4;
    case KIND_FLAG: return VT_BOOL;
    case KIND_OBJECT: return VT_DISPATCH;
    case KIND_METHOD: break;
  }
  return VT_EMPTY;
}

std::string TypeName(VARTYPE type) {
  switch (type) {
    case VT_EMPTY: return "EMPTY";
    case VT_I2: return "I2";
    case VT_I4: return "I4";
    case VT_BSTR: return "BSTR";
    case VT_BOOL: return "BOOL";
    case VT_UI4: return "UI4";
    case VT_INT: return "INT";
    case VT_DISPATCH: return "DISPATCH";
  }
  // Types not named above are written in hex; for example VT_R8, which is 5, becomes "vt0x5".
  char text[16];
  snprintf(text, sizeof text, "vt0x%x", type);
  return text;
}

std::string ValueText(const VARIANT& value) {
  switch (value.vt) {
    case VT_BSTR: return BstrValue(value.bstrVal);
    case VT_I4: return std::to_string(value.lVal);
    // VARIANT_TRUE is -1, so a true flag is written as value=-1 and a false one as 0.
    case VT_BOOL: return std::to_string(value.boolVal);
    case VT_I2: return std::to_string(value.iVal);
    case VT_UI4: return std::to_string(value.ulVal);
    case VT_INT: return std::to_string(value.intVal);
  }
  return "?";
}

bool IsPut(WORD flags) { return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0; }

}  // namespace

const PropertyRow* PropertyStore::Find(DISPID id) const {
  for (const PropertyRow* row = rows_; row->name != nullptr; ++row) {
    if (row->id == id) return row;
  }
  return nullptr;
}

const PropertyValue* PropertyStore::Value(DISPID id) const {
  auto found = values_.find(id);
  return found == values_.end() ? nullptr : &found->second;
}

std::string PropertyStore::Fields(const char* kind, const PropertyRow& row) const {
  return std::string(kind) + " object=" + objectName_ + " id=" + std::to_string(row.id) + " name=" + row.name;
}

HRESULT PropertyStore::Refuse(DISPID id, const char* reason, const VARIANT* value) {
  std::string line = std::string("refused object=") + objectName_ + " id=" + std::to_string(id) +
                     " reason=" + reason;
  if (value != nullptr) line += " type=" + TypeName(value->vt) + " value=" + ValueText(*value);
  RecordLine(line);
  // The remaining reasons, flags and arguments, both map to DISP_E_BADPARAMCOUNT.
  if (std::string(reason) == "member") return DISP_E_MEMBERNOTFOUND;
  if (std::string(reason) == "type" || std::string(reason) == "flag-value") return DISP_E_TYPEMISMATCH;
  return DISP_E_BADPARAMCOUNT;
}

HRESULT PropertyStore::Invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                              const PropertyRow** found) {
  *found = nullptr;
  const PropertyRow* row = Find(id);
  if (row == nullptr) return Refuse(id, "member", nullptr);
  const UINT count = params != nullptr ? params->cArgs : 0;
  const UINT named = params != nullptr ? params->cNamedArgs : 0;

  if (row->kind == KIND_METHOD) {
    // A method must come with DISPATCH_METHOD and no put flag; DISPATCH_METHOD combined with
    // PROPERTYGET is still accepted.
    if ((flags & DISPATCH_METHOD) == 0 || IsPut(flags)) return Refuse(id, "flags", nullptr);
    if (count != 0) return Refuse(id, "arguments", nullptr);
    RecordLine(Fields("call", *row));
    *found = row;
    return S_OK;
  }

  if (IsPut(flags)) {
    // Objects cannot be put, and PROPERTYPUTREF without PROPERTYPUT is refused.
    if (row->kind == KIND_OBJECT || (flags & DISPATCH_PROPERTYPUT) == 0) return Refuse(id, "flags", nullptr);
    // A put must carry exactly one argument, named DISPID_PROPERTYPUT. Anything else is refused,
    // and the value is recorded only when there was a single argument to show.
    if (count != 1 || named != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
      return Refuse(id, "arguments", count == 1 ? &params->rgvarg[0] : nullptr);
    }
    const VARIANT& value = params->rgvarg[0];
    if (value.vt != TypeOf(row->kind)) return Refuse(id, "type", &value);
    if (row->kind == KIND_FLAG && value.boolVal != VARIANT_TRUE && value.boolVal != VARIANT_FALSE) {
      return Refuse(id, "flag-value", &value);
    }
    PropertyValue& kept = values_[id];
    if (row->kind == KIND_TEXT) {
      // A null BSTR is kept apart from an empty one so that a later get can answer null again;
      // SysStringLen of null is 0, so the kept text is empty.
      kept.nullText = value.bstrVal == nullptr;
      kept.text.assign(value.bstrVal != nullptr ? value.bstrVal : L"", SysStringLen(value.bstrVal));
    } else {
      // Flags keep VARIANT_TRUE or VARIANT_FALSE exactly as received, and numbers keep their lVal.
      kept.number = row->kind == KIND_FLAG ? value.boolVal : value.lVal;
    }
    RecordLine(Fields("put", *row) + " type=" + TypeName(value.vt) + " value=" + ValueText(value));
    *found = row;
    return S_OK;
  }

  // With no put flag, only a get is allowed from here on.
  if ((flags & DISPATCH_PROPERTYGET) == 0) return Refuse(id, "flags", nullptr);
  if (count != 0) return Refuse(id, "arguments", nullptr);
  RecordLine(Fields("get", *row) + " type=" + TypeName(TypeOf(row->kind)));
  *found = row;
  // For an object the caller fills the result itself; a get with no result slot is still recorded
  // and succeeds.
  if (row->kind == KIND_OBJECT || result == nullptr) return S_OK;
  VariantInit(result);
  result->vt = TypeOf(row->kind);
  const PropertyValue* kept = Value(id);
  if (row->kind == KIND_TEXT) {
    // A text never put, or put as null, answers a null BSTR; otherwise the caller owns the newly
    // allocated copy.
    result->bstrVal = kept != nullptr && !kept->nullText
                          ? SysAllocStringLen(kept->text.data(), static_cast<UINT>(kept->text.size()))
                          : nullptr;
  } else if (row->kind == KIND_FLAG) {
    // A flag never put answers VARIANT_FALSE, and a number never put answers 0.
    result->boolVal = kept != nullptr ? static_cast<VARIANT_BOOL>(kept->number) : VARIANT_FALSE;
  } else {
    result->lVal = kept != nullptr ? kept->number : 0;
  }
  return S_OK;
}
