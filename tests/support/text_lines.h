// Records and outputs of the programs and doubles are read line by line, whichever line ends
// the writer used.
#pragma once

#include <string>
#include <vector>

// The lines of `text` that are not empty, each without its "\n" or "\r\n".
std::vector<std::string> NonEmptyLines(const std::string& text);
