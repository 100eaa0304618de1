// PPMd against xz -9 and our own LZ on text, all in one run: the compressed size
// and compression speed of zubpak's PPMd (several orders and arena sizes), LZ
// levels 3 and 5 and xz preset 9, then the decoding speed of our PPMd and LZ
// decoders and of liblzma on their own streams, with ratios.
//
// The text set is built from this machine: the license texts of
// /usr/share/common-licenses, the copyright files of /usr/share/doc (a third of
// the set at most), then man pages (unpacked with zlib) up to the size asked. Decoders run several rounds,
// alternating, and the median is reported; every result is checked. liblzma is
// compiled in only where CMake found it (ZUB_HAVE_LZMA).
//   bench_ppmd [MEGABYTES, default 8]
//
// Two more modes compare decoders across builds on the very same streams, and
// give callgrind a run that decodes and does nothing else:
//   bench_ppmd pack DIR [MEGABYTES]    writes DIR/text and DIR/o4 .. DIR/o16
//   bench_ppmd decode DIR NAME [ROUNDS] decodes DIR/NAME, checks it against DIR/text,
//                                      prints the median MB/s by the clock and by
//                                      processor time
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#ifdef ZUB_HAVE_LZMA
#include <lzma.h>
#endif

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "decode/lz_decoder.h"
#include "zubpak/encode/lz_compressor.h"
#include "zubpak/encode/ppmd_compressor.h"

namespace {

using bench::Bytes;
using bench::Clock;
using bench::Fail;
using bench::HasSuffix;
using bench::Median;
using bench::MemoryStream;
using bench::Seconds;
#ifdef ZUB_HAVE_LZMA
using bench::Xz9;
#endif
constexpr int kDecodeRounds = 3;

void AppendFile(const std::string& path, size_t limit, Bytes* set) {
  uint8_t buf[65536];
  if (HasSuffix(path, ".gz")) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return;
    int r;
    while (set->size() < limit && (r = gzread(f, buf, sizeof buf)) > 0) set->insert(set->end(), buf, buf + r);
    gzclose(f);
    return;
  }
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  size_t r;
  while (set->size() < limit && (r = fread(buf, 1, sizeof buf, f)) > 0) set->insert(set->end(), buf, buf + r);
  fclose(f);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsRegular(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Bytes TextSet(size_t limit) {
  Bytes set;
  for (const auto& n : Names("/usr/share/common-licenses"))
    if (IsRegular("/usr/share/common-licenses/" + n)) AppendFile("/usr/share/common-licenses/" + n, limit, &set);
  // Copyright files repeat the same licenses many times over: a third at most,
  // so the man pages' prose weighs as much.
  for (const auto& n : Names("/usr/share/doc")) {
    std::string path = "/usr/share/doc/" + n + "/copyright";
    if (set.size() < limit / 3 && IsRegular(path)) AppendFile(path, limit / 3, &set);
  }
  for (const char* section : {"/usr/share/man/man1", "/usr/share/man/man3", "/usr/share/man/man7"})
    for (const auto& n : Names(section))
      if (set.size() < limit && IsRegular(std::string(section) + "/" + n))
        AppendFile(std::string(section) + "/" + n, limit, &set);
  set.resize(std::min(set.size(), limit));
  return set;
}

struct Line {
  std::string name;
  Bytes packed;
  double seconds = 0;
  bool decodedByUs = true;
};

template <typename F>
Line Pack(const std::string& name, const F& pack) {
  auto t0 = Clock::now();
  Bytes packed = pack();
  return Line{name, std::move(packed), Seconds(t0, Clock::now())};
}

// Median seconds to decode one of our entries.
double DecodeOurs(const Bytes& packed, const Bytes& data, int rounds = kDecodeRounds) {
  Bytes out(data.size());
  MemoryStream stream;
  stream.in = &packed;
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    stream.at = 0;
    stream.out = out.data();
    stream.written = 0;
    decoder.unpackedSize = int64_t(data.size());
    auto t0 = Clock::now();
    decoder.Decode(29, false);
    times.push_back(Seconds(t0, Clock::now()));
    if (stream.written != data.size() || out != data) Fail("decode mismatch");
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

constexpr struct {
  int order, megabytes;
} kPpmd[] = {{4, 16}, {6, 32}, {8, 64}, {16, 128}};

void WriteAll(const std::string& path, const Bytes& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0) Fail("cannot write");
}

int Pack(const std::string& dir, size_t megabytes) {
  Bytes data = TextSet(megabytes << 20);
  WriteAll(dir + "/text", data);
  for (const auto& p : kPpmd) {
    PpmCompressor compressor(p.order, p.megabytes);
    Bytes packed = compressor.Compress(data.data(), data.size(), false);
    if (!compressor.ok()) Fail("PPMd encoder failed");
    WriteAll(dir + "/o" + std::to_string(p.order), packed);
  }
  return 0;
}

int DecodeFile(const std::string& dir, const std::string& name, int rounds) {
  Bytes data = bench::ReadAll(dir + "/text"), packed = bench::ReadAll(dir + "/" + name);
  if (data.empty() || packed.empty()) Fail("run pack first");
  // Processor time too: on a shared machine it varies less than the clock.
  std::vector<double> rates, cpuRates;
  for (int round = 0; round < rounds; ++round) {
    std::clock_t c0 = std::clock();
    rates.push_back(double(data.size()) / 1e6 / DecodeOurs(packed, data, 1));
    cpuRates.push_back(double(data.size()) / 1e6 / (double(std::clock() - c0) / CLOCKS_PER_SEC));
  }
  printf("%s %.2f %.2f\n", name.c_str(), Median(rates), Median(cpuRates));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && strcmp(argv[1], "pack") == 0) return Pack(argv[2], argc > 3 ? size_t(atoi(argv[3])) : 8);
  if (argc > 3 && strcmp(argv[1], "decode") == 0) return DecodeFile(argv[2], argv[3], argc > 4 ? atoi(argv[4]) : 1);
  size_t megabytes = argc > 1 ? size_t(atoi(argv[1])) : 8;
  Bytes data = TextSet(megabytes << 20);
  if (data.size() < (1u << 20)) Fail("too little text on this machine");
  double mb = double(data.size()) / 1e6;

  std::vector<Line> lines;
  for (const auto& p : kPpmd) {
    PpmCompressor compressor(p.order, p.megabytes);
    std::string name = "PPMd order " + std::to_string(p.order) + ", " + std::to_string(p.megabytes) + " MB";
    lines.push_back(Pack(name, [&] { return compressor.Compress(data.data(), data.size(), false); }));
    if (!compressor.ok()) Fail("PPMd encoder failed");
  }
  for (int level : {3, 5}) {
    LzCompressor compressor(level);
    lines.push_back(Pack("LZ level " + std::to_string(level),
                         [&] { return compressor.Compress(data.data(), data.size(), false); }));
  }
#ifdef ZUB_HAVE_LZMA
  lines.push_back(Pack("xz -9 (liblzma preset 9)", [&] { return Xz9(data); }));
  lines.back().decodedByUs = false;
#endif

  size_t reference = lines[1].packed.size();  // PPMd at zubpak's defaults
  printf("== text: %.1f MB (licenses, copyright files, man pages)\n", mb);
  printf("  %-28s %10s %8s %12s %14s\n", "compressor", "bytes", "ratio", "vs default", "compress MB/s");
  for (const auto& l : lines)
    printf("  %-28s %10zu %7.2f%% %12.3f %14.2f\n", l.name.c_str(), l.packed.size(),
           100.0 * double(l.packed.size()) / double(data.size()), double(l.packed.size()) / double(reference),
           mb / l.seconds);

  printf("\n  %-28s %10s %14s\n", "decoder", "MB/s", "default / this");
  std::vector<double> rates;
  for (const auto& l : lines) {
    double seconds;
    if (l.decodedByUs) {
      seconds = DecodeOurs(l.packed, data);
    } else {
#ifdef ZUB_HAVE_LZMA
      Bytes out(data.size());
      std::vector<double> times;
      for (int round = 0; round < kDecodeRounds; ++round) {
        uint64_t memlimit = UINT64_MAX;
        size_t inPos = 0, outPos = 0;
        auto t0 = Clock::now();
        lzma_ret r = lzma_stream_buffer_decode(&memlimit, 0, nullptr, l.packed.data(), &inPos, l.packed.size(),
                                               out.data(), &outPos, out.size());
        times.push_back(Seconds(t0, Clock::now()));
        if (r != LZMA_OK || outPos != data.size() || out != data) Fail("xz decode mismatch");
      }
      std::sort(times.begin(), times.end());
      seconds = times[times.size() / 2];
#else
      seconds = 1;
#endif
    }
    rates.push_back(mb / seconds);
  }
  for (size_t i = 0; i < lines.size(); ++i)
    printf("  %-28s %10.1f %14.2f\n", lines[i].name.c_str(), rates[i], rates[1] / rates[i]);
#ifndef ZUB_HAVE_LZMA
  printf("liblzma not found at build time: the xz line is left out\n");
#endif
  return 0;
}
