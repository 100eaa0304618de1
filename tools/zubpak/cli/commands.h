// zubpak list, test and extract: the module's own reader and extraction engine
// behind a command line.
#pragma once

#include <string>

#include "zubpak/cli/cli_front_end.h"

// -q/--quiet: errors only (no log lines, no progress, no summary).
extern bool quietOutput;

// A summary line on standard error when it is a terminal (and not quiet):
// what, the count of files, the bytes, where, and the time since startMs.
void PrintSummary(const char* what, uint64_t files, int64_t bytes, const char* folder, int64_t startMs);

// password: empty when none was given; a password that is needed then is asked
// at the terminal. Every copy of it is wiped before these return.
int ListArchive(const std::string& archive, const char* password = "");
int TestArchive(const std::string& archive, const char* password = "");
int ExtractArchive(const std::string& archive, const std::string& folder, OverwritePolicy overwrite,
                   const char* password = "");
