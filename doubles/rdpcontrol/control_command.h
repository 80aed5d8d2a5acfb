// How a test drives the fake control: WM_COPYDATA to the command window named by the
// record's "created" line, dwData CONTROL_COMMAND_TAG, the data one UTF-8 command without a
// NUL:
//
//   raise ID [ARG]...     raise event ID with the arguments first to last; ARG is i4:N,
//                         bool:0|1, boolref:0|1 (a pointer to a flag) or bstr:TEXT (no blanks)
//
// The message answers TRUE when the command was taken. The event is queued, and raised from
// the control's own window like the events the control raises by itself.
#pragma once

enum { CONTROL_COMMAND_TAG = 0x52445043 };  // "RDPC"
