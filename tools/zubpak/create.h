// zubpak create: an archive (or an installer: the module followed by the archive)
// from files and folders named on the command line.
#pragma once

#include <string>
#include <vector>

class ZubpakCipher;

struct CreateOptions {
  std::string archive;
  std::vector<std::string> paths;
  std::string method = "lz";  // or "store"
  int level = 3;
  bool solid = false;
  std::string sfxModule;  // empty: a plain archive
  ZubpakCipher* cipher = nullptr;  // the password and --encrypt-headers; none: plain
};

// Returns the exit code.
int CreateArchive(const CreateOptions& options);
