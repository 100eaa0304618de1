// The driver's commands on files, links and the registry, for the backend tests
// (tests/wine/test_backends.py). Kept apart from the dialog commands.
#pragma once

#include <string>

// Handles one command; false when the command is not one of these. `rest` is the
// line after the command word, already unescaped. The answer is one line.
bool FileCommand(const std::string& command, const std::string& rest, std::string* answer);
