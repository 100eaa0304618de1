// zubpak create --script: looks at an installer script before it is stored and
// warns about lines the module will not take as the author probably meant. The
// module ignores any line whose part before "=" is not exactly a keyword, so a
// typo or a space before "=" silently turns a command into text.
#pragma once

#include <string>
#include <vector>

// One message per doubtful line, "line N: ...", with lines counted as the
// module reads them. Nothing is refused.
std::vector<std::string> CheckScript(const std::string& text);

// Reads FILE and prints the warnings to standard error, each prefixed with
// "zubpak: warning: FILE ". Returns the number of warnings; a file that cannot
// be read gives none (storing it reports that).
int WarnAboutScript(const std::string& path);
