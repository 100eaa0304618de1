// zubpak list, test and extract: the module's own reader and extraction engine
// behind a command line.
#pragma once

#include <string>

#include "zubpak/cli_front_end.h"

int ListArchive(const std::string& archive);
int TestArchive(const std::string& archive);
int ExtractArchive(const std::string& archive, const std::string& folder, OverwritePolicy overwrite);
