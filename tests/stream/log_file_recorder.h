// The WriteLogFile that the core's test programs link in place of the client's log file: it
// keeps every text it is given, in order.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> LogFileTexts();
void ResetLogFileTexts();
