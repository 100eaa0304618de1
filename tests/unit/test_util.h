// Helpers shared by the unit tests: a temporary folder that removes itself, small
// file helpers that talk to the system directly (so a test does not check the
// code under test with itself), and RunHooks that record what the bottom layer
// reports.
#pragma once

#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/disk_file.h"
#include "platform/error.h"
#include "ui/front_end.h"
#include "ui/log.h"
#include "app/sfx_state.h"
#include "ui/run_status.h"
#include "ui/texts.h"

namespace test {

// A system path from a program path (backslash as separator).
inline std::string SysPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the
// object goes. Path() gives names in the program's own form ("\tmp\...\a\b");
// Sys() gives the same name with slashes for direct system calls.
class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/zubtest-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
      return;
    }
    sys_ = buf.data();
  }
  ~TempDir() {
    if (sys_.empty()) return;
    // Depth first, without following links; folders are made writable first so
    // read-only folders made by a test go too.
    nftw(sys_.c_str(), [](const char* p, const struct stat* st, int type, FTW*) {
      if (type == FTW_D || type == FTW_DP) chmod(p, 0700);
      return 0;
    }, 16, FTW_PHYS);
    nftw(sys_.c_str(), [](const char* p, const struct stat*, int type, FTW*) {
      if (type == FTW_DP) rmdir(p);
      else unlink(p);
      return 0;
    }, 16, FTW_PHYS | FTW_DEPTH);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder itself, or a name inside it, in the program's form.
  std::string Path(const std::string& rel = "") const {
    std::string p = sys_;
    for (char& c : p)
      if (c == '/') c = '\\';
    return rel.empty() ? p : p + "\\" + rel;
  }
  std::string Sys(const std::string& rel = "") const { return SysPath(Path(rel)); }

 private:
  std::string sys_;
};

// UTF-16 of a plain ASCII string (temporary folder names are ASCII).
inline std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline bool WriteFile(const std::string& sysPath, const std::string& content) {
  FILE* f = fopen(sysPath.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(content.data(), 1, content.size(), f) == content.size();
  return fclose(f) == 0 && ok;
}

inline std::string ReadFile(const std::string& sysPath) {
  std::string out;
  FILE* f = fopen(sysPath.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

inline bool Exists(const std::string& sysPath) {
  struct stat st;
  return lstat(sysPath.c_str(), &st) == 0;
}

inline bool IsDir(const std::string& sysPath) {
  struct stat st;
  return lstat(sysPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Permission bits (07777), or -1 when the name does not exist.
inline int ModeOf(const std::string& sysPath) {
  struct stat st;
  return lstat(sysPath.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The texts the bottom layer asks for, as the string table has them.
inline const char* PlatformText(int id) {
  switch (id) {
    case kTextNotEnoughMemory: return "Not enough memory";
    case kTextCannotOpen: return "Cannot open %s";
    case kTextCannotCreate: return "Cannot create %s";
    case kTextWriteError: return "Write error in the file %s. Probably the disk is full";
    case kTextReadError: return "Read error in the file %s";
    case kTextCloseError: return "File close error";
    case kTextError: return "Error";
    default: return "";  // 516, the seek error, has no text
  }
}

// RunHooks that record every call. With echo, lines also go to standard error,
// so death tests can match them. The retry answer comes from a plain function pointer.
class RecordingHooks : public RunHooks {
 public:
  const char* LoadText(int id) override {
    const char* text = loadText != nullptr ? loadText(id) : nullptr;
    return text != nullptr ? text : PlatformText(id);
  }
  void ReportLine(const char* text) override {
    if (!running || text[0] == 0) return;
    lines.push_back(text);
    if (echo) fprintf(stderr, "log: %s\n", text);
  }
  void ReportLineAlways(const char* text) override {
    lines.push_back(text);
    if (echo) fprintf(stderr, "log: %s\n", text);
  }
  bool AskRetry(const char* text, const char* caption) override {
    questions.push_back(std::string(caption) + ": " + text);
    return onRetry != nullptr && onRetry(this);
  }
  bool IsRunning() override {
    ++runningChecks;
    return running;
  }
  void Pump() override { ++pumps; }
  void BeforeExit() override {
    CloseAllFiles();
    ++finishCalls;
    if (onFinish != nullptr) onFinish(this);
  }

  bool running = true;
  bool echo = false;
  const char* (*loadText)(int id) = nullptr;  // a replaced text, or null for the usual one
  bool (*onRetry)(RecordingHooks*) = nullptr;
  void (*onFinish)(RecordingHooks*) = nullptr;
  std::vector<std::string> lines;
  std::vector<std::string> questions;
  int runningChecks = 0, pumps = 0, finishCalls = 0;
};

// Registers hooks for one scope and puts the fallback back afterwards; the
// exit code starts at 0.
// The bottom layer's hooks as the module wires them: texts from the string
// table, reports into the log.
class LogHooks : public RunHooks {
 public:
  const char* LoadText(int id) override { return ::LoadText(id); }
  void ReportLine(const char* text) override {
    if (text[0] != 0) ReportMessage("%s", text);
  }
  void ReportLineAlways(const char* text) override { ::ReportLineAlways(text); }
  bool AskRetry(const char*, const char*) override { return false; }
  bool IsRunning() override { return runStatus.runState == Running; }
  void Pump() override {}
  void BeforeExit() override { CloseAllFiles(); }
};

class ScopedHooks {
 public:
  explicit ScopedHooks(RunHooks* hooks) {
    SetRunHooks(hooks);
    ResetErrors();
  }
  ~ScopedHooks() {
    SetRunHooks(nullptr);
    ResetErrors();
  }
  ScopedHooks(const ScopedHooks&) = delete;
  ScopedHooks& operator=(const ScopedHooks&) = delete;
};

// Makes the 8-bit walks behave as under a double-byte ANSI code page (lead bytes
// 0x81..0x9F and 0xE0..0xFC, as in Shift-JIS) for one scope.
class ScopedLeadBytes {
 public:
  ScopedLeadBytes() {
    for (int b = 0x81; b <= 0x9F; ++b) leadByteTable[b] = 1;
    for (int b = 0xE0; b <= 0xFC; ++b) leadByteTable[b] = 1;
    leadByteTable[256] = 1;
  }
  ~ScopedLeadBytes() { BuildLeadByteTable(); }
  ScopedLeadBytes(const ScopedLeadBytes&) = delete;
  ScopedLeadBytes& operator=(const ScopedLeadBytes&) = delete;
};

// The run state of one in-process test: a fresh `sfx` that is running, the
// front end and hooks installed and the errors cleared; all undone when the
// object goes. Declare it after the front end and hooks it installs.
class RunScope {
 public:
  RunScope(FrontEnd* frontEnd, RunHooks* hooks) {
    ResetSfxState();
    runStatus.runState = Running;
    SetFrontEnd(frontEnd);
    SetRunHooks(hooks);
    ResetErrors();
  }
  ~RunScope() {
    SetFrontEnd(nullptr);
    SetRunHooks(nullptr);
    ResetErrors();
    ResetSfxState();
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

}  // namespace test
