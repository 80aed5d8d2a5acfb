// A stand-in program's command line as its caller wrote it.
#pragma once

// The command line after the program's own name (which may be quoted) and the blanks after it.
const wchar_t* ArgumentText(void);
