// Groups of items packed in order or on several threads.
#include "zubpak/create/group_runner.h"

#include <algorithm>
#include <cstring>

#include "zubpak/create/entry_packer.h"
#include "zubpak/encode/lz_compressor.h"
#include "zubpak/encode/ppmd_compressor.h"
#include "zubpak/format/encryption.h"

namespace {

// A solid stream is cut before the first file after this much data. Cut
// streams lose the matches that would reach back over the cut: measured on a
// mixed 47 MB tree, 16 MB groups packed no larger than one stream (8 and 12
// MB groups: 1.4% larger, the cut falling inside runs of similar headers).
constexpr uint64_t kSolidGroupBytes = 16u << 20;
// Outside solid streams entries are independent: a group is only a share of
// the work.
constexpr uint64_t kLooseGroupBytes = 2u << 20;

}  // namespace

std::vector<Group> MakeGroups(const std::vector<Item>& items, bool solid, uint64_t groupBytes) {
  std::vector<Group> groups;
  const uint64_t limit = groupBytes > 0 ? groupBytes : solid ? kSolidGroupBytes : kLooseGroupBytes;
  uint64_t bytes = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (groups.empty() || (!items[i].folder && bytes >= limit)) {
      if (!groups.empty()) groups.back().end = i;
      groups.emplace_back();
      groups.back().begin = i;
      bytes = 0;
    }
    if (!items[i].folder) {
      bytes += uint64_t(items[i].st.st_size);
      groups.back().bytes = bytes;
    }
  }
  if (!groups.empty()) groups.back().end = items.size();
  return groups;
}

GroupRunner::Tools::Tools() = default;
GroupRunner::Tools::~Tools() = default;

GroupRunner::GroupRunner(const CreateOptions& options, const std::vector<Item>& items, std::vector<Group>& groups,
                         ArchiveFile& out, int threads)
    : options_(options), items_(items), groups_(groups), out_(out), threads_(threads), mainTools_(new Tools) {
  const size_t workers = std::min(groups.size(), size_t(std::max(threads, 1)));
  ahead_ = 2 * workers;
  if (workers > 1)
    for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

GroupRunner::~GroupRunner() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  room_.notify_all();
  for (std::thread& t : workers_) t.join();
}

Group& GroupRunner::Wait(size_t k) {
  if (workers_.empty()) {
    Pack(k, *mainTools_);  // one thread: each group in turn, straight into the archive
  } else {
    std::unique_lock<std::mutex> hold(lock_);
    taken_ = k;
    room_.notify_all();
    finished_.wait(hold, [&] { return groups_[k].done; });
  }
  if (groups_[k].writeFailed) stop_ = true;
  return groups_[k];
}

void GroupRunner::Work() {
  Tools tools;
  for (;;) {
    const size_t k = next_++;
    if (k >= groups_.size()) return;
    {
      // A few groups ahead of the one being appended at most: each
      // finished group holds a temporary file open until its turn.
      std::unique_lock<std::mutex> hold(lock_);
      room_.wait(hold, [&] { return stop_ || k < taken_ + ahead_; });
    }
    if (!stop_) Pack(k, tools);
    else groups_[k].writeFailed = true;
    {
      std::lock_guard<std::mutex> hold(lock_);
      groups_[k].done = true;
    }
    finished_.notify_all();
  }
}

void GroupRunner::Pack(size_t k, Tools& tools) {
  Group& group = groups_[k];
  ArchiveFile* sink = &out_;
  if (k > 0 && !workers_.empty()) {
    group.file.reset(new ArchiveFile);
    if (!group.file->Open(options_.archive, std::to_string(k))) {
      group.writeFailed = true;
      return;
    }
    sink = group.file.get();
  }
  EntryPacker packer(options_, *sink);
  packer.firstGroup = k == 0;
  packer.groupBytes = group.bytes;
  packer.threads = threads_;
  std::unique_ptr<ZubpakCipher> cipher;
  if (options_.cipher != nullptr) {
    cipher.reset(new ZubpakCipher);
    memcpy(cipher->password, options_.cipher->password, sizeof cipher->password);
    cipher->headers = options_.cipher->headers;
  }
  packer.cipher = cipher.get();
  if (options_.method == PackMethod::Lz && tools.lz == nullptr) tools.lz.reset(new LzCompressor(options_.level));
  packer.compressor = tools.lz.get();
  if ((options_.method == PackMethod::Ppmd ||
       (options_.method == PackMethod::Lz && options_.level == 5 && !options_.solid)) &&
      tools.ppmd == nullptr)
    tools.ppmd.reset(new PpmCompressor(options_.ppmdOrder, options_.ppmdMemoryMb));
  packer.ppmd = tools.ppmd.get();
  for (size_t i = group.begin; i < group.end && !packer.writeFailed && !stop_; ++i) {
    const Item& item = items_[i];
    if (item.folder) packer.Folder(item.name, item.st);
    else packer.File(item.name, item.path, item.st);
  }
  group.blocks = std::move(packer.blocks);
  group.messages = std::move(packer.messages);
  group.exitCode = packer.exitCode;
  group.entries = packer.entries;
  group.writeFailed = packer.writeFailed || stop_;
}
