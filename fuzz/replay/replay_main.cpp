// A plain entry point for a fuzz target, without libFuzzer: runs the target once
// on each file named (or each file of each folder named). The tests replay the
// saved corpora through it, and so does the coverage build. A path that does
// not exist fails the run; an input that crashes the target is named.
#include <dirent.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#if defined(__SANITIZE_ADDRESS__)
#define ZUB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUB_SANITIZED 1
#endif
#endif

namespace {

char current[4096];  // the input being run, for the crash message

void OnCrash(int signal) {
  const char* head = "replay: crashed on ";
  ssize_t ignored = write(2, head, strlen(head));
  ignored = write(2, current, strlen(current));
  ignored = write(2, "\n", 1);
  (void)ignored;
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void RunFile(const std::string& path) {
  snprintf(current, sizeof current, "%s", path.c_str());
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
#ifndef ZUB_SANITIZED  // the sanitizer's own report names the place
  for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) signal(s, OnCrash);
#endif
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat st;
    if (stat(argv[i], &st) != 0) {
      fprintf(stderr, "replay: %s: no such file or folder\n", argv[i]);
      return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
      RunFile(argv[i]);
      ++count;
      continue;
    }
    DIR* d = opendir(argv[i]);
    if (d == nullptr) continue;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      RunFile(std::string(argv[i]) + "/" + e->d_name);
      ++count;
    }
    closedir(d);
  }
  printf("replayed %d inputs\n", count);
  return 0;
}
