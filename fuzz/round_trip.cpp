// Round trip through zubpak's writer and the module's engine: the first bytes
// choose the options (method, level, solid, filters, PPMd order and memory,
// encryption of data and headers, volumes and their naming, groups and threads),
// the rest is cut into up to four files. The files are packed with
// CreateArchive and extracted again with the Extractor; every file must come
// back byte for byte, with no error reported. Salts come from a fixed
// sequence, so a finding replays (salts drawn on two threads can come in
// another order, which changes no byte that is checked).
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/sfx_state.h"
#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "platform/base.h"
#include "platform/error.h"
#include "ui/headless_front_end.h"
#include "ui/run_status.h"
#include "zubpak/create/create.h"
#include "zubpak/format/encryption.h"

namespace {

class QuietHooks : public RunHooks {
 public:
  const char* LoadText(int) override { return "%s"; }
  void ReportLine(const char*) override { ++lines; }
  void ReportLineAlways(const char*) override { ++lines; }
  bool AskRetry(const char*, const char*) override { return false; }
  bool IsRunning() override { return true; }
  void Pump() override {}
  void BeforeExit() override { abort(); }  // nothing in a round trip may end the run
  int lines = 0;
};

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "round trip failed: %s\n", what);
    abort();
  }
}

std::string ReadAll(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
  fclose(f);
  return s;
}

// Removes the fuzzer's own temporary folder, links not followed.
void RemoveAll(const std::string& folder) {
  nftw(folder.c_str(), [](const char* p, const struct stat*, int type, FTW*) {
    if (type == FTW_DP) rmdir(p);
    else unlink(p);
    return 0;
  }, 16, FTW_PHYS | FTW_DEPTH);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > (1 << 18)) return 0;
  static char folder[] = "/tmp/zubroundXXXXXX";  // outlives every static, for the clean-up at exit
  static std::string home = [] {
    if (mkdtemp(folder) == nullptr) abort();
    atexit([] { RemoveAll(folder); });
    return std::string(folder);
  }();
  static QuietHooks hooks;
  static HeadlessAnswers answers;
  static HeadlessFrontEnd frontEnd(answers);

  // The options.
  const uint8_t b0 = data[0], b1 = data[1], b2 = data[2], b3 = data[3], b4 = data[4], b5 = data[5];
  CreateOptions options;
  options.method = b0 % 3 == 0 ? PackMethod::Store : b0 % 3 == 1 ? PackMethod::Lz : PackMethod::Ppmd;
  options.level = 1 + (b0 / 3) % 5;
  options.solid = (b1 & 1) != 0;
  options.filters = (b1 & 2) != 0;
  options.ppmdOrder = 2 + b2 % 63;
  options.ppmdMemoryMb = 1 + b3 % 8;  // small models keep each run short
  const bool encrypt = (b1 & 4) != 0 && (b1 & 0x80) != 0;  // rare: key derivation is slow by design
  const bool headers = encrypt && (b1 & 8) != 0;
  if (b1 & 16) options.volumeSize = 2048 + uint64_t(b5) * 256;
  options.volumeNames = (b1 & 32) ? VolumeNaming::Old : VolumeNaming::Part;
  const int files = 1 + b4 % 4;
  // Groups of a few hundred bytes, so that the stream starts afresh between
  // files, packed on one thread or two.
  if (b4 & 0x40) options.groupBytes = 64 + uint64_t((b4 >> 2) & 15) * 512;
  options.threads = (b4 & 0x80) ? 2 : 1;
  data += 6;
  size -= 6;

  // The files: the rest of the input in `files` pieces, split at points the
  // input's own bytes choose.
  RemoveAll(home);
  if (mkdir(home.c_str(), 0700) != 0 || mkdir((home + "/in").c_str(), 0755) != 0 ||
      mkdir((home + "/out").c_str(), 0755) != 0)
    abort();
  std::vector<std::string> contents;
  size_t at = 0;
  for (int i = 0; i < files; ++i) {
    size_t left = size - at;
    size_t take = i == files - 1 || left == 0 ? left : (size_t(data[at]) * 37) % (left + 1);
    contents.emplace_back(reinterpret_cast<const char*>(data + at), take);
    at += take;
  }
  for (int i = 0; i < files; ++i) {
    std::string path = home + "/in/f" + std::to_string(i);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (!contents[size_t(i)].empty()) fwrite(contents[size_t(i)].data(), 1, contents[size_t(i)].size(), f);
    fclose(f);
  }

  char saved[4096];
  if (getcwd(saved, sizeof saved) == nullptr || chdir(home.c_str()) != 0) abort();
  ZubpakCipher cipher;
  ZubpakCipher::SeedSalts(0x70C0FFEE);
  if (encrypt) {
    CopyText(cipher.password, "fuzz password", sizeof cipher.password);
    cipher.headers = headers;
    options.cipher = &cipher;
  }
  options.archive = "a.zub";
  options.paths = {"in"};
  std::vector<std::string> volumes;
  int made = CreateArchive(options, &volumes);
  ZubpakCipher::SeedSalts(0);
  if (made != 0) {
    // Only a volume size too small for the headers may refuse the options.
    Check(options.volumeSize != 0, "create failed");
    if (chdir(saved) != 0) abort();
    return 0;
  }

  // Extraction as zubpak extract does it: the first volume, the destination
  // before every output name.
  SetRunHooks(&hooks);
  SetFrontEnd(&frontEnd);
  ResetSfxState();
  ResetErrors();
  runStatus.runState = Running;
  hooks.lines = 0;
  frontEnd.log.Clear();
  std::string first = volumes.empty() ? home + "/a.zub" : volumes.front();
  if (first[0] != '/') first = home + "/" + first;
  for (char& c : first)
    if (c == '/') c = '\\';
  std::string dest = home + "/out/";
  for (char& c : dest)
    if (c == '/') c = '\\';
  {
    PasswordHolder passwords;
    if (encrypt) passwords.Set("fuzz password");
    ExtractOptions extract;
    extract.command = 'X';
    extract.fileMasks.Add("*");
    extract.archiveNames.Add(first.c_str());
    extract.passwords = &passwords;
    CopyText(extract.destPrefix, dest.c_str(), sizeof extract.destPrefix);
    Extractor extractor;
    extractor.Run(extract);
  }
  Check(GetExitCode() == 0, "the extraction reported an error");
  for (int i = 0; i < files; ++i)
    Check(ReadAll(home + "/out/in/f" + std::to_string(i)) == contents[size_t(i)], "a file came back different");
  SetFrontEnd(nullptr);
  SetRunHooks(nullptr);
  if (chdir(saved) != 0) abort();
  return 0;
}
