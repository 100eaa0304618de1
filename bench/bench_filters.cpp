// The x86 filter in the decoder, in one run: the built-in X86Call and
// X86CallJump routines alone (MB/s over blocks loaded into the filter
// machine, against a plain load of the same blocks), and the whole extraction
// of x86-64 executables from this machine (/usr/bin, then shared libraries),
// each file one entry: packed by LzCompressor with the x86 filter and without,
// against zlib -9 of the same files. Extraction is the decoder writing each
// entry to memory; zlib's is uncompress() of each file. Times are the median
// of several rounds, alternating.
//   bench_filters [MEGABYTES, default 24]
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/filter_machine.h"
#include "bench_util.h"
#include "decode/lz_decoder.h"
#include "decode/standard_filters.h"
#include "zubpak/encode/filter_planner.h"
#include "zubpak/encode/filter_transforms.h"
#include "zubpak/encode/lz_compressor.h"

namespace {

using bench::Bytes;
using bench::Clock;
using bench::Fail;
using bench::Median;
using bench::ReadAll;
using bench::MemoryStream;
using bench::Seconds;
constexpr int kRounds = 5;
// 0x3B000 is 241,664 bytes; a 600,000-byte file splits at offsets 0, 241,664 and 483,328, the last
// block holding 116,672 bytes.
constexpr size_t kBlock = 0x3B000;  // the blocks zubpak makes

// x86 executables under dir, sorted, until the set holds `limit` bytes.
void Gather(const std::string& dir, size_t limit, std::vector<Bytes>* files, size_t* total) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    if (*total >= limit) return;
    std::string path = dir + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 16384) continue;
    Bytes data = ReadAll(path);
    if (!IsX86Executable(data.data(), data.size())) continue;
    if (data.size() > limit - *total) data.resize(limit - *total);
    *total += data.size();
    files->push_back(std::move(data));
  }
}

double Mbps(size_t bytes, double seconds) { return double(bytes) / 1e6 / seconds; }

}  // namespace

int main(int argc, char** argv) {
  // A missing or non-numeric argument makes atoi return 0, which falls back to 24.
  size_t megabytes = argc > 1 ? size_t(atoi(argv[1])) : 24;
  if (megabytes == 0) megabytes = 24;
  const size_t limit = megabytes << 20;
  std::vector<Bytes> files;
  size_t total = 0;
  // /usr/bin is read first; once it fills the limit, Gather returns at once for the libraries.
  for (const char* dir : {"/usr/bin", "/usr/lib/x86_64-linux-gnu"}) Gather(dir, limit, &files, &total);
  if (files.empty()) Fail("no x86 executables found");
  printf("x86 executables: %zu files, %.1f MB\n\n", files.size(), double(total) / 1e6);

  // 1. The routines alone, over the blocks zubpak makes.
  FilterMachine machine;
  // Memory must exist before LoadMemory copies blocks into it.
  machine.CreateMemory();
  std::vector<Bytes> blocks[2];
  // Blocks are cut and forward-transformed once, outside the timing. Each is encoded at its offset
  // in the file, with jump handling only for the second set, so each routine reads input of its
  // own form.
  for (int jumps = 0; jumps < 2; ++jumps)
    for (const Bytes& f : files)
      for (size_t at = 0; at < f.size(); at += kBlock) {
        Bytes b(f.begin() + ptrdiff_t(at), f.begin() + ptrdiff_t(std::min(f.size(), at + kBlock)));
        X86Forward(b.data(), b.size(), uint32_t(at), jumps != 0);
        blocks[jumps].push_back(std::move(b));
      }
  std::vector<double> tLoad, tCall, tJump;
  for (int round = 0; round < kRounds; ++round) {
    Clock::time_point t0 = Clock::now();
    // A load-only pass, timed so its cost can be taken out of the routine passes.
    for (const Bytes& b : blocks[0]) machine.LoadMemory(0, b.data(), uint32_t(b.size()));
    Clock::time_point t1 = Clock::now();
    uint32_t regs[8] = {};
    for (const Bytes& b : blocks[0]) {
      machine.LoadMemory(0, b.data(), uint32_t(b.size()));
      // The routine reads the block length from regs[4]; the other registers stay zero.
      regs[4] = uint32_t(b.size());
      RunStandardFilter(X86Call, machine.memory, regs);
    }
    Clock::time_point t2 = Clock::now();
    for (const Bytes& b : blocks[1]) {
      machine.LoadMemory(0, b.data(), uint32_t(b.size()));
      regs[4] = uint32_t(b.size());
      RunStandardFilter(X86CallJump, machine.memory, regs);
    }
    Clock::time_point t3 = Clock::now();
    tLoad.push_back(Seconds(t0, t1));
    tCall.push_back(Seconds(t1, t2));
    tJump.push_back(Seconds(t2, t3));
  }
  // The load median is subtracted from each routine median. The "vs load" column is load /
  // routine, so a routine taking twice the load time shows 0.50.
  double load = Median(tLoad), call = Median(tCall) - load, jump = Median(tJump) - load;
  printf("%-34s %10s %8s\n", "x86 filter routine (after the load)", "MB/s", "vs load");
  printf("%-34s %10.0f %8s\n", "load into machine memory", Mbps(total, load), "1.00");
  printf("%-34s %10.0f %8.2f\n", "X86Call", Mbps(total, call), load / call);
  printf("%-34s %10.0f %8.2f\n\n", "X86CallJump", Mbps(total, jump), load / jump);

  // 2. Whole extraction, file by file.
  LzCompressor compressor(3);
  std::vector<Bytes> plain, filtered, zlib;
  size_t plainSize = 0, filteredSize = 0, zlibSize = 0;
  for (const Bytes& f : files) {
    plain.push_back(compressor.Compress(f.data(), f.size(), false));
    // The plan's blocks go to the compressor before the transformed data is compressed.
    FilterPlan plan = X86Plan(f.data(), f.size(), false);
    compressor.SetFilterBlocks(plan.blocks);
    filtered.push_back(compressor.Compress(plan.data.data(), plan.data.size(), false));
    // compressBound gives zlib's worst case; compress2 then lowers n to the real size.
    uLongf n = compressBound(uLong(f.size()));
    Bytes z(n);
    if (compress2(z.data(), &n, f.data(), uLong(f.size()), 9) != Z_OK) Fail("zlib compress failed");
    z.resize(n);
    zlib.push_back(std::move(z));
    plainSize += plain.back().size();
    filteredSize += filtered.back().size();
    zlibSize += zlib.back().size();
  }
  // The output buffer is sized to the largest file, so every decode and inflate fits in it.
  Bytes out(std::max_element(files.begin(), files.end(), [](const Bytes& a, const Bytes& b) {
              return a.size() < b.size();
            })->size());
  MemoryStream stream;
  LzDecoder decoder(&stream);
  // The window is set once; the decoder and stream are then reused for every file and round.
  decoder.SetWindow();
  auto decodeAll = [&](const std::vector<Bytes>& packed) {
    Clock::time_point t0 = Clock::now();
    for (size_t i = 0; i < files.size(); ++i) {
      // The stream is rewound per file, and unpackedSize tells the decoder how many bytes to
      // produce.
      stream.in = &packed[i];
      stream.at = 0;
      stream.out = out.data();
      stream.written = 0;
      decoder.unpackedSize = int64_t(files[i].size());
      decoder.Decode(29, false);
      // The comparison runs inside the timed span, so this time includes it.
      if (stream.written != files[i].size() || memcmp(out.data(), files[i].data(), files[i].size()) != 0)
        Fail("decoded data differs");
    }
    return Seconds(t0, Clock::now());
  };
  auto inflateAll = [&] {
    Clock::time_point t0 = Clock::now();
    for (size_t i = 0; i < files.size(); ++i) {
      uLongf n = uLongf(out.size());
      if (uncompress(out.data(), &n, zlib[i].data(), uLong(zlib[i].size())) != Z_OK || n != files[i].size())
        Fail("zlib uncompress failed");
    }
    return Seconds(t0, Clock::now());
  };
  std::vector<double> tFiltered, tPlain, tZlib;
  // Filtered, plain and zlib alternate within each round, so a slow spell hits all three alike.
  for (int round = 0; round < kRounds; ++round) {
    tFiltered.push_back(decodeAll(filtered));
    tPlain.push_back(decodeAll(plain));
    tZlib.push_back(inflateAll());
  }
  double zt = Median(tZlib);
  printf("%-34s %10s %8s %10s %8s\n", "extraction", "packed", "ratio", "MB/s", "vs zlib");
  printf("%-34s %10zu %7.1f%% %10.0f %8.2f\n", "zubpak lz -3, x86 filter", filteredSize,
         100.0 * double(filteredSize) / double(total), Mbps(total, Median(tFiltered)), zt / Median(tFiltered));
  printf("%-34s %10zu %7.1f%% %10.0f %8.2f\n", "zubpak lz -3, no filter", plainSize,
         100.0 * double(plainSize) / double(total), Mbps(total, Median(tPlain)), zt / Median(tPlain));
  printf("%-34s %10zu %7.1f%% %10.0f %8.2f\n", "zlib -9 (inflate)", zlibSize, 100.0 * double(zlibSize) / double(total),
         Mbps(total, zt), 1.0);
  // With 8 MB filtered against 10 MB plain the saving reads 20%; a time ratio of 1.05 reads 5%
  // cost.
  printf("\nthe filter saves %.1f%% of the packed size and costs %.1f%% of the extraction time\n",
         100.0 * (1.0 - double(filteredSize) / double(plainSize)),
         100.0 * (Median(tFiltered) / Median(tPlain) - 1.0));
  return 0;
}
