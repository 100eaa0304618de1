// Finds the installer module that `zubpak create --sfx` puts in front of an
// archive. The value is a path, or one of the module names below, looked up
// beside the zubpak program (a build tree keeps them all in one folder) and
// then in the installed module folder, lib/zubpak under the program's prefix
// (/usr/bin/zubpak finds /usr/lib/zubpak/zubsfx).
#pragma once

#include <string>
#include <vector>

struct ModuleName {
  const char* name;      // as given to --sfx
  const char* fileName;  // the module's file, beside zubpak and in lib/zubpak
  const char* what;      // for messages and --help
};

// linux (zubsfx), windows (the i686 module, zubsfx32.exe), windows64 (zubsfx.exe).
extern const ModuleName kModuleNames[3];

// The files a module name stands for, in the order they are tried, for zubpak
// at `program` (an absolute path); empty when `value` is not a module name,
// that is, when it is a path.
std::vector<std::string> ModuleCandidates(const std::string& value, const std::string& program);

// Resolves --sfx VALUE for zubpak at `program`: a path is kept as it is (a file
// named like a module is written ./linux); a name becomes the first candidate
// that is a regular file. False when none is, with `error` naming every place
// tried.
bool LocateModule(const std::string& value, const std::string& program, std::string* path,
                  std::string* error);

// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::string ProgramPath();

// LocateModule for this zubpak; prints the error and returns false when the
// module cannot be found.
bool ResolveModuleOption(const std::string& value, std::string* path);
