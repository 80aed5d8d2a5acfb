// The dispatch ids that the fake control and its advanced-settings object accept, each with
// the one argument type it takes, and the values put so far. Every call is checked against the
// table and recorded:
//
//   put object=control|advanced id=N name=NAME type=BSTR|I4|BOOL value=V
//   get object=... id=N name=NAME type=...          call object=... id=N name=NAME
//   refused object=... id=N reason=member|flags|arguments|type|flag-value type=VT [value=V]
//
// A put must carry its value as the named argument DISPID_PROPERTYPUT; a flag must be
// VARIANT_TRUE or VARIANT_FALSE. Texts are recorded in UTF-8, a null BSTR as value=null.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <map>
#include <string>

enum PropertyKind { KIND_TEXT, KIND_NUMBER, KIND_FLAG, KIND_OBJECT, KIND_METHOD };

struct PropertyRow {
  DISPID id;
  const char* name;
  PropertyKind kind;
};

struct PropertyValue {
  LONG number = 0;     // numbers, and flags as VARIANT_TRUE / VARIANT_FALSE
  bool nullText = true;
  std::wstring text;
};

class PropertyStore {
 public:
  // `rows` ends with a row of id 0.
  PropertyStore(const char* objectName, const PropertyRow* rows) : objectName_(objectName), rows_(rows) {}

  // Checks and records one Invoke. A put keeps its value; a get of a text, number or flag
  // answers it. S_OK with *row set when the call fits the table (the caller then answers a
  // get of an object or runs a method); otherwise the error the call gets.
  HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, const PropertyRow** row);

  // The value put for `id`, or null when none was.
  const PropertyValue* Value(DISPID id) const;

 private:
  const PropertyRow* Find(DISPID id) const;
  HRESULT Refuse(DISPID id, const char* reason, const VARIANT* value);
  std::string Fields(const char* kind, const PropertyRow& row) const;

  const char* objectName_;
  const PropertyRow* rows_;
  std::map<DISPID, PropertyValue> values_;
};

// The control's own rows and the advanced-settings object's rows.
extern const PropertyRow kControlProperties[];
extern const PropertyRow kAdvancedProperties[];

enum ControlDispid : DISPID {
  ID_SERVER = 1,
  ID_CONNECT = 30,
  ID_ADVANCED_SETTINGS = 98,
  ID_FULL_SCREEN = 104,
  ID_RDP_PORT = 108,
};
