// zubtestarc: writes an installer whose entries are described line by line, for
// the Windows backend tests that need what zubpak create does not make from a
// Linux tree: Windows attributes (hidden, system), creation and access times,
// "ACL" and "STM" service blocks, and names a Windows file system refuses.
//
// usage: zubtestarc MODULE OUTPUT < description
// Each line has fields separated by tabs:
//   F  name  attributes(hex)  modified  created  accessed  content-hex
//   D  name  attributes(hex)  modified
//   S  block-name  content-hex  service-data-hex
//   B  crc | datacrc     breaks the header CRC or the data CRC of the entry before
// A time is YYYYMMDDhhmmss.fffffff (local time, 100 ns units) or "-". Entries are
// stored (no compression), from host 2 (Windows), so attributes are taken as
// they are.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fs/file_stamp.h"
#include "zubpak/format/memory_archive.h"

namespace {

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return out;
}

bool ParseStamp(const std::string& text, FileStamp* stamp) {
  if (text == "-" || text.size() < 14) return false;
  auto num = [&](size_t at, size_t n) { return int32_t(strtol(text.substr(at, n).c_str(), nullptr, 10)); };
  stamp->year = num(0, 4);
  stamp->month = num(4, 2);
  stamp->day = num(6, 2);
  stamp->hour = num(8, 2);
  stamp->minute = num(10, 2);
  stamp->second = num(12, 2);
  stamp->subSecond = text.size() > 15 ? num(15, 7) : 0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: zubtestarc MODULE OUTPUT < description\n", stderr);
    return 2;
  }
  std::vector<MemoryEntry> entries;
  char buffer[1 << 16];
  while (fgets(buffer, sizeof buffer, stdin) != nullptr) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> f = Split(line);
    if (f[0] == "F" && f.size() == 7) {
      MemoryEntry e = StoredEntry(f[1], FromHex(f[6]));
      e.header.hostSystem = 2;
      e.header.attributes = uint32_t(strtoul(f[2].c_str(), nullptr, 16));
      FileStamp stamp;
      if (ParseStamp(f[3], &stamp)) SetEntryTime(&e.header, kModifiedTime, stamp);
      if (ParseStamp(f[4], &stamp)) SetEntryTime(&e.header, kCreatedTime, stamp);
      if (ParseStamp(f[5], &stamp)) SetEntryTime(&e.header, kAccessedTime, stamp);
      entries.push_back(e);
    } else if (f[0] == "D" && f.size() == 4) {
      MemoryEntry e = FolderEntry(f[1]);
      e.header.hostSystem = 2;
      e.header.attributes = uint32_t(strtoul(f[2].c_str(), nullptr, 16));
      FileStamp stamp;
      if (ParseStamp(f[3], &stamp)) SetEntryTime(&e.header, kModifiedTime, stamp);
      entries.push_back(e);
    } else if (f[0] == "S" && f.size() == 4) {
      MemoryEntry e = StoredServiceBlock(f[1], FromHex(f[2]));
      e.header.hostSystem = 2;
      e.header.serviceData = FromHex(f[3]);
      entries.push_back(e);
    } else if (f[0] == "B" && f.size() == 2 && !entries.empty() && (f[1] == "crc" || f[1] == "datacrc")) {
      if (f[1] == "crc") entries.back().header.breakCrc = true;
      else entries.back().header.dataCrc ^= 1;
    } else {
      fprintf(stderr, "zubtestarc: bad line: %s\n", line.c_str());
      return 2;
    }
  }
  std::vector<uint8_t> archive = BuildArchive(MainHeaderSpec{}, entries);
  FILE* module = fopen(argv[1], "rb");
  FILE* out = fopen(argv[2], "wb");
  if (module == nullptr || out == nullptr) {
    fputs("zubtestarc: cannot open the module or the output\n", stderr);
    return 1;
  }
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, module)) > 0) fwrite(buffer, 1, n, out);
  fclose(module);
  fwrite(archive.data(), 1, archive.size(), out);
  return fclose(out) == 0 ? 0 : 1;
}
