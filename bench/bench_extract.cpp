// Stored extraction throughput against a plain copy of the same bytes (read and
// write through a 64 KB buffer, as cp does), measured in one run. Each side runs
// several rounds, alternating, and the median is reported with the ratio.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "platform/error.h"
#include "ui/headless_front_end.h"
#include "ui/log.h"
#include "ui/run_status.h"
#include "zubpak/format/memory_archive.h"

namespace {

constexpr int kFiles = 8;
// Each file is 16 << 20 = 16,777,216 bytes, so the eight come to 134,217,728 bytes, which the MB/s
// figures below count as 134.2 decimal megabytes.
constexpr size_t kFileSize = 16 << 20;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Aborts if the file cannot be opened or the write comes up short, so a half-written archive never
// reaches the timing.
void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(data.data(), 1, data.size(), f) != data.size()) abort();
  fclose(f);
}

// Reads until read returns 0 at end of file or -1 on error; any short write aborts.
void CopyFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buffer(65536);
  ssize_t n;
  while ((n = read(in, buffer.data(), buffer.size())) > 0)
    if (write(out, buffer.data(), size_t(n)) != n) abort();
  close(in);
  close(out);
}

// Takes a copy and sorts it, then picks the upper middle element: with five rounds that is index
// 2. Needs at least one value.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a string
  // literal.
  char base[] = "/tmp/zubbench.XXXXXX";
  if (mkdtemp(base) == nullptr) return 1;
  std::string root = base;
  // A fixed seed gives the same bytes every run; the shift keeps bits 13 to 20 of each output.
  std::mt19937 random(42);
  std::vector<MemoryEntry> entries;
  std::vector<std::string> sources;
  for (int i = 0; i < kFiles; ++i) {
    std::vector<uint8_t> data(kFileSize);
    for (auto& b : data) b = uint8_t(random() >> 13);
    std::string name = "file" + std::to_string(i) + ".bin";
    WriteFile(root + "/" + name, data);
    sources.push_back(root + "/" + name);
    entries.push_back(StoredEntry("data/" + name, data));
  }
  std::string archive = root + "/bench.zub";
  WriteFile(archive, BuildArchive(MainHeaderSpec{}, entries));

  HeadlessAnswers answers;
  HeadlessFrontEnd frontEnd(answers);
  SetExtractionUi(&frontEnd);
  std::vector<double> ours, copy;
  const double megabytes = double(kFiles) * double(kFileSize) / 1e6;
  for (int round = 0; round < 5; ++round) {
    std::string dest = root + "/x" + std::to_string(round);
    mkdir(dest.c_str(), 0755);
    // runStatus is shared global state, so it is set afresh before each extraction.
    runStatus.runState = Running;
    runStatus.overwriteAll = true;
    ExtractOptions options;
    options.fileMasks.Add("*");
    options.archiveNames.Add(archive.c_str());
    // The trailing slash lets entry names be appended under dest, so entries land in dest/data/.
    CopyText(options.destPrefix, (dest + "/").c_str(), sizeof options.destPrefix);
    auto t0 = std::chrono::steady_clock::now();
    {
      Extractor extractor;
      extractor.Run(options);
    }
    auto t1 = std::chrono::steady_clock::now();
    if (GetExitCode() != 0) {
      fprintf(stderr, "extraction failed with exit code %d\n", GetExitCode());
      return 1;
    }
    ours.push_back(Seconds(t0, t1));
    std::string copyDest = root + "/c" + std::to_string(round);
    mkdir(copyDest.c_str(), 0755);
    auto t2 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) CopyFile(sources[size_t(i)], copyDest + "/file" + std::to_string(i));
    auto t3 = std::chrono::steady_clock::now();
    copy.push_back(Seconds(t2, t3));
    // Both outputs are removed each round, so every round writes new files rather than overwriting
    // existing ones.
    std::string clean = "rm -rf '" + dest + "' '" + copyDest + "'";
    if (system(clean.c_str()) != 0) return 1;
  }
  // Throughput comes from the median times; a ratio above 1 means the engine beats the plain copy.
  double a = megabytes / Median(ours), b = megabytes / Median(copy);
  printf("%-34s %10s\n", "stored extraction of 128 MB", "MB/s");
  printf("%-34s %10.0f\n", "zubpak engine (8 stored entries)", a);
  printf("%-34s %10.0f\n", "plain copy, 64 KB buffer", b);
  printf("%-34s %10.2f\n", "ratio (engine / copy)", a / b);
  std::string clean = "rm -rf '" + root + "'";
  return system(clean.c_str()) == 0 ? 0 : 1;
}
