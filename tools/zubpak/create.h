// zubpak create: an archive (or an installer: the module followed by the archive)
// from files and folders named on the command line.
#pragma once

#include <string>
#include <vector>

struct CreateOptions {
  std::string archive;
  std::vector<std::string> paths;
  std::string method = "store";
  int level = 3;
  bool solid = false;
  std::string sfxModule;  // empty: a plain archive
};

// Returns the exit code.
int CreateArchive(const CreateOptions& options);
