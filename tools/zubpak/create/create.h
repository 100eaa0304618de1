// zubpak create: an archive (or an installer: the module followed by the archive)
// from files and folders named on the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zubpak/create/module_resources.h"

class ZubpakCipher;

enum class PackMethod { Store, Lz, Ppmd };
enum class VolumeNaming { Part, Old };  // a.part2.zub, or a.z00

struct CreateOptions {
  std::string archive;
  std::vector<std::string> paths;
  PackMethod method = PackMethod::Lz;
  int level = 3;
  bool solid = false;
  int threads = 0;        // 0: the number of cores; the archive is the same for every count
  // A solid stream starts afresh after this much data, in groups that are
  // packed at once on the threads; 0: 16 MB (2 MB of independent entries
  // outside solid streams). Tests set a few kilobytes to get many groups.
  uint64_t groupBytes = 0;
  int ppmdOrder = 0;      // 2..64; 0: the default
  int ppmdMemoryMb = 0;   // 1..256; 0: the default
  bool filters = true;    // --filter auto: filters where they pay
  uint64_t volumeSize = 0;         // 0: one file
  VolumeNaming volumeNames = VolumeNaming::Part;
  std::string commentFile;  // the archive comment (the installer script)
  bool checkScript = false; // --script: the comment is an installer script, checked
  std::string sfxModule;  // empty: a plain archive
  std::string messagesFile;  // a message catalogue put between the module and the archive
  ModuleResources resources;  // the author's icon, version and elevation (Windows modules)
  ZubpakCipher* cipher = nullptr;  // the password and --encrypt-headers; none: plain
  // Told the bytes of file data read as they are read (for a progress display).
  std::function<void(uint64_t bytes)> onRead;
  int* entriesWritten = nullptr;  // when given, the number of entries stored
};

// Returns the exit code; volumesWritten (may be null) gets the names of the
// volumes made when the archive is split.
int CreateArchive(const CreateOptions& options, std::vector<std::string>* volumesWritten = nullptr);
