// Fuzzes the archive reader: the signature search and every block header, then a
// test-mode extraction of whatever the input holds (decoded and checked, never
// written). The input is read through a memory file, as the reader reads files.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "archive/archive_reader.h"
#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "platform/error.h"
#include "ui/headless_front_end.h"
#include "ui/log.h"
#include "ui/sfx_state.h"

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
  void FinishWindow() override { __builtin_trap(); }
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
  SetFrontEnd(&frontEnd);
  sfx.runState = Running;
  frontEnd.log.Clear();

  int fd = memfd_create("archive", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != ssize_t(size)) {
    close(fd);
    return 0;
  }
  char name[64];
  snprintf(name, sizeof name, "\\proc\\self\\fd\\%d", fd);

  {
    ArchiveReader archive;
    if (archive.Open(name, nullptr) && archive.Locate(true)) {
      for (int blocks = 0; blocks < 100000 && archive.ReadBlock() != 0; ++blocks) archive.SeekNextBlock();
    }
  }
  {
    ExtractOptions options;
    options.command = 'T';
    options.fileMasks.Add("*");
    options.archiveNames.Add(name);
    Extractor extractor;
    extractor.Run(options);
  }
  close(fd);
  return 0;
}
