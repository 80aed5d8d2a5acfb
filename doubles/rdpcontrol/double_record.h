// The fake control's record: one line per call or event, "kind key=value ... t=TICK", where
// TICK is the system's millisecond tick count (comparable between processes), a value is a
// bare word or a quoted text with \\, \", \r and \n escaped. Appended one whole line at a time
// to the file that RDPCONTROL_DOUBLE_RECORD names (read when each control is created); without
// the variable nothing is recorded.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

// Reads the record's path from the environment.
void OpenDoubleRecord();
// Appends `fields` (the line without its time) and the time.
void RecordLine(const std::string& fields);

// `text` quoted for a record line.
std::string Quoted(const std::string& text);
// A BSTR as a record value: its UTF-8 text quoted, or null.
std::string BstrValue(BSTR text);
std::string Hex(const void* handle);
std::string RectText(const RECT& rect);
