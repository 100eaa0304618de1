// The packing of the walked items in groups. A group of a solid stream starts
// the stream afresh, so groups can be packed at once on several threads and
// the archive is the same whatever their number. Each group's output goes to a
// temporary file of its own (the first group's straight into the archive) and
// is appended in order by the caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zubpak/create/archive_file.h"
#include "zubpak/create/create.h"
#include "zubpak/create/tree_walk.h"
#include "zubpak/format/volume_split.h"

class LzCompressor;
class PpmCompressor;

// A run of items packed on its own.
struct Group {
  size_t begin = 0, end = 0;  // items
  uint64_t bytes = 0;         // their file data
  std::unique_ptr<ArchiveFile> file;
  std::vector<ArchiveBlock> blocks;  // data offsets within the group's output
  std::string messages = {};
  int exitCode = 0;
  int entries = 0;
  bool writeFailed = false;
  bool done = false;
};

// The items cut into groups of about groupBytes of file data (0: the default
// for solid or independent entries); a folder never starts a group.
std::vector<Group> MakeGroups(const std::vector<Item>& items, bool solid, uint64_t groupBytes);

// Packs the groups on up to `threads` threads, each with compressors (and a
// cipher) of its own; Wait hands them back in order.
class GroupRunner {
 public:
  GroupRunner(const CreateOptions& options, const std::vector<Item>& items, std::vector<Group>& groups,
              ArchiveFile& out, int threads);
  ~GroupRunner();
  // Group k, packed; the groups before it have been taken care of.
  Group& Wait(size_t k);

 private:
  // The compressors of one thread, kept from group to group (their tables
  // are large): the first packed entry of a group never continues the one
  // before, so each group starts them afresh.
  struct Tools {
    Tools();
    ~Tools();
    std::unique_ptr<LzCompressor> lz;
    std::unique_ptr<PpmCompressor> ppmd;
  };
  void Work();
  void Pack(size_t k, Tools& tools);

  const CreateOptions& options_;
  const std::vector<Item>& items_;
  std::vector<Group>& groups_;
  ArchiveFile& out_;
  const int threads_;
  std::unique_ptr<Tools> mainTools_;  // with one thread
  std::vector<std::thread> workers_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable finished_;
  std::condition_variable room_;  // taken_ moved on
  size_t taken_ = 0;              // the group the archive waits for
  size_t ahead_ = 0;              // how far past it groups may be packed
};
