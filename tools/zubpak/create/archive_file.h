// ArchiveFile: an output file of zubpak create, written under a temporary name
// beside its target and renamed into place only when complete (the archive, and
// the groups of entries packed beside it on other threads). Every failure is
// reported here, with the file's name, and returned as false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // The archive's temporary file; with a suffix, the temporary file of one
  // group of entries packed beside the others.
  bool Open(const std::string& target, const std::string& suffix = "");
  bool Write(const void* data, size_t n);
  bool Write(const std::vector<uint8_t>& v) { return Write(v.data(), v.size()); }
  // Writes over bytes written before (a header rewritten with its final sizes).
  bool WriteAt(uint64_t at, const std::vector<uint8_t>& v);
  uint64_t Position() const { return position_; }
  // Drops everything from `at` on, to write it again.
  bool Truncate(uint64_t at);
  const std::string& TempName() const { return temp_; }
  // Appends everything written here to `to`.
  bool CopyTo(ArchiveFile& to);
  // Flushes the file to disk and renames it to `target`, made executable for
  // an installer.
  bool Finish(const std::string& target, bool executable);

 private:
  bool Fail();

  int fd_ = -1;
  std::string temp_;
  uint64_t position_ = 0;
};
