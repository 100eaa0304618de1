// Fuzzes the archive reader: the signature search and every block header, then a
// test-mode extraction of whatever the input holds (decoded and checked, never
// written), with the comment read as an installer would.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "archive/archive_reader.h"
#include "app/sfx_state.h"
#include "archive/comment.h"
#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "platform/error.h"
#include "ui/headless_front_end.h"
#include "ui/log.h"
#include "ui/run_status.h"

namespace {

class QuietHooks : public RunHooks {
 public:
  const char* LoadText(int) override { return "%s"; }
  void ReportLine(const char*) override {}
  void ReportLineAlways(const char*) override {}
  bool AskRetry(const char*, const char*) override { return false; }
  bool IsRunning() override { return true; }
  void Pump() override {}
  // Reading a memory file never fails, so no input may end the run fatally.
  void BeforeExit() override { __builtin_trap(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietHooks hooks;
  static HeadlessAnswers answers = [] {
    HeadlessAnswers a;
    a.password = "password";
    return a;
  }();
  static HeadlessFrontEnd frontEnd(answers);
  SetRunHooks(&hooks);
  SetExtractionUi(&frontEnd);
  runStatus.runState = Running;
  frontEnd.log.Clear();
  PasswordHolder passwords;  // nothing known: the front end's answer is asked for, once per input

  // A real file named without digits: a volume switch then looks for
  // "input.z00" beside it, which never exists, instead of another open file.
  // The folder goes when the fuzzer exits (libFuzzer ends its runs with exit).
  static char folder[] = "/tmp/zubfuzzXXXXXX";
  static std::string path = [] {
    if (mkdtemp(folder) == nullptr) abort();
    atexit([] {
      unlink((std::string(folder) + "/input.zub").c_str());
      rmdir(folder);
    });
    return std::string(folder) + "/input.zub";
  }();
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  bool written = size == 0 || fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0 || !written) return 0;
  std::string name = path;
  for (char& c : name)
    if (c == '/') c = '\\';

  {
    ArchiveReader archive(&passwords);
    if (archive.file.Open(name.c_str(), nullptr) && archive.Locate(true)) {
      GrowArray<uint8_t> comment;
      FetchComment(archive, &comment);
      for (int blocks = 0; blocks < 100000 && archive.ReadBlock() == BlockRead::Ok; ++blocks) archive.SeekNextBlock();
    }
  }
  {
    ExtractOptions options;
    options.command = 'T';
    options.fileMasks.Add("*");
    options.archiveNames.Add(name.c_str());
    options.passwords = &passwords;
    Extractor extractor;
    extractor.Run(options);
  }
  return 0;
}
