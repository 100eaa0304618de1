// The installer modules by name: beside zubpak first (a build tree), then the
// installed folder lib/zubpak next to the program's bin folder.
#include "zubpak/create/module_locator.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

// ModuleCandidates compares a value with these names; a value that matches none of them is taken
// as a path.
const ModuleName kModuleNames[3] = {
    {"linux", "zubsfx", "the Linux module"},
    {"windows", "zubsfx32.exe", "the 32-bit Windows module"},
    {"windows64", "zubsfx.exe", "the 64-bit Windows module"},
};

namespace {

// The folder part of a path, without its last slash ("/usr/bin/zubpak" gives
// "/usr/bin", "/zubpak" gives "").
std::string FolderOf(const std::string& path) {
  // An empty path stays empty, so the candidates become /zubsfx and /lib/zubpak/zubsfx; a path
  // without a slash gives the current folder ".".
  if (path.empty()) return path;
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> ModuleCandidates(const std::string& value, const std::string& program) {
  std::vector<std::string> found;
  for (const ModuleName& m : kModuleNames) {
    if (value != m.name) continue;
    std::string bin = FolderOf(program);
    found.push_back(bin + "/" + m.fileName);
    found.push_back(FolderOf(bin) + "/lib/zubpak/" + m.fileName);
  }
  return found;
}

bool LocateModule(const std::string& value, const std::string& program, std::string* path,
                  std::string* error) {
  std::vector<std::string> candidates = ModuleCandidates(value, program);
  // No candidates means the value is a path, which is returned without checking that it exists.
  if (candidates.empty()) {
    *path = value;
    return true;
  }
  for (const std::string& c : candidates) {
    if (IsRegularFile(c)) {
      *path = c;
      return true;
    }
  }
  *error = "no " + value + " module: looked for";
  // Example: for zubpak at /a/zubpak and the name linux, this gives "no linux module: looked for
  // /a/zubsfx and /lib/zubpak/zubsfx".
  for (size_t i = 0; i < candidates.size(); ++i)
    *error += (i == 0 ? " " : " and ") + candidates[i];
  return false;
}

std::string ProgramPath() {
  char buffer[4096];
  // readlink writes no terminating zero and returns the length, so the string is built from n
  // bytes; one byte of the buffer is kept spare, and a longer path is cut to 4095 bytes.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, size_t(n));
}

bool ResolveModuleOption(const std::string& value, std::string* path) {
  std::string error, program = ProgramPath();
  // The program path "/" here only asks whether value is a module name; a path needs no program,
  // so it goes on even when /proc/self/exe cannot be read.
  if (program.empty() && !ModuleCandidates(value, "/").empty()) {
    fprintf(stderr, "zubpak: cannot read /proc/self/exe to look up the %s module: give its path\n",
            value.c_str());
    return false;
  }
  if (LocateModule(value, program, path, &error)) return true;
  fprintf(stderr, "zubpak: %s\n", error.c_str());
  return false;
}
