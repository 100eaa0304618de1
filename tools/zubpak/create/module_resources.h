// The author's resources in a Windows installer: `create --icon`,
// `--version-info` and `--elevation` rewrite the resource section of the
// installer's copy of the module (never the module file itself).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ModuleResources {
  std::string iconFile;  // empty: the module's own icon
  std::vector<std::pair<std::string, std::string>> versionStrings;  // key, value (UTF-8)
  std::string elevation;  // empty: as the module has it; else asInvoker, highestAvailable or requireAdministrator

  bool Any() const { return !iconFile.empty() || !versionStrings.empty() || !elevation.empty(); }
};

// `--version-info KEY=VALUE`: one of the standard string keys; FileVersion and
// ProductVersion also fill the fixed numeric versions and so must be one to
// four dotted numbers of 0 to 65535. False with the reason in *error.
bool AddVersionString(const std::string& argument, ModuleResources* resources, std::string* error);

// `--elevation asinvoker|highest|admin`. False with the reason in *error.
bool SetElevation(const std::string& level, ModuleResources* resources, std::string* error);

// Rewrites *module, a Windows module (PE file), with the resources asked for:
// the icon file's images replace the module's icon group, the version resource
// is made from the given strings, the manifest asks for the given level. The
// resource section is rebuilt, the sections after it moved, the header fields
// that depend on them and the checksum recomputed. False with the reason in
// *error (naming the file at fault); *module is then unchanged.
bool ApplyModuleResources(const ModuleResources& resources, const std::string& moduleName,
                          std::vector<uint8_t>* module, std::string* error);
