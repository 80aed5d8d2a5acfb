// Names of message-box answers (IDOK, IDYES, ...) as scripts and printed reports spell them.
#pragma once

#include <string>
#include <vector>

// "NONE" (id 0) in a script leaves that box unanswered.
std::string AnswerName(int id);
bool AnswerFromName(const std::string& name, int* id);
// Comma-separated names, e.g. "IDOK,IDCANCEL". False (and *error set) on an unknown name.
bool ParseAnswerList(const std::string& list, std::vector<int>* answers, std::string* error);
