// LZ decoding speed against zlib's inflate and libdeflate on the same data, and
// the compression ratio and speed of each zubpak level (and of the PPMd method
// at its defaults) against zlib level 9 (what gzip -9 gets), zstd level 19 and
// xz preset 9, all in one run; the default level once more with fixed-size
// blocks shows what ending blocks where the statistics change gains. Every
// level's stream is decoded and compared once, untimed. Two data sets from this machine: text (man pages,
// documentation, headers) and x86-64 binaries (programs and shared libraries),
// each cut at the same size.
//
// The decoders run several rounds, alternating, and the median is reported. Our
// decoder reads the default level's stream (3); zlib and libdeflate both read
// the zlib -9 stream. Each peer is compiled in only where CMake found its
// library (ZUB_HAVE_LIBDEFLATE, ZUB_HAVE_ZSTD, ZUB_HAVE_LZMA); zlib is required,
// since it also unpacks the .gz man pages of the text set.
//   bench_lz [MEGABYTES per set, default 24] [LEVELS, e.g. 135, default 12345]
// Two more modes serve the decoder's own tuning: the sets packed once, then
// only decoded, so that two builds (or a profiler) see the very same streams.
//   bench_lz --save DIR [MEGABYTES]         writes DIR/{text,code}.{raw,zub,zlib}
//   bench_lz --decode DIR SET [ROUNDS]      decodes DIR/SET.*: ours, zlib, libdeflate
//   bench_lz --decode DIR SET 1 ours        our decoder once and nothing else
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#ifdef ZUB_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef ZUB_HAVE_ZSTD
#include <zstd.h>
#endif
#ifdef ZUB_HAVE_LZMA
#include <lzma.h>
#endif

#include <algorithm>
#include <chrono>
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

constexpr int kDecodeRounds = 5;
constexpr int kDefaultLevel = 3;  // zubpak create's default

// Appends the files under dir (sorted, depth first) that pass the filter, until
// the set holds `limit` bytes. .gz files are unpacked.
void Gather(const std::string& dir, bool (*take)(const std::string&), size_t limit, Bytes* set) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    if (set->size() >= limit) return;
    std::string path = dir + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Gather(path, take, limit, set);
      continue;
    }
    if (!S_ISREG(st.st_mode) || !take(path)) continue;
    if (HasSuffix(path, ".gz")) {
      gzFile f = gzopen(path.c_str(), "rb");
      if (f == nullptr) continue;
      uint8_t buf[65536];
      int r;
      while ((r = gzread(f, buf, sizeof buf)) > 0) set->insert(set->end(), buf, buf + r);
      gzclose(f);
    } else {
      FILE* f = fopen(path.c_str(), "rb");
      if (f == nullptr) continue;
      uint8_t buf[65536];
      size_t r;
      while ((r = fread(buf, 1, sizeof buf, f)) > 0) set->insert(set->end(), buf, buf + r);
      fclose(f);
    }
  }
}

bool IsText(const std::string& p) { return !HasSuffix(p, ".png") && !HasSuffix(p, ".jpg"); }
bool IsElf(const std::string& p) {
  FILE* f = fopen(p.c_str(), "rb");
  if (f == nullptr) return false;
  char m[4] = {};
  bool elf = fread(m, 1, 4, f) == 4 && memcmp(m, "\x7f" "ELF", 4) == 0;
  fclose(f);
  return elf;
}

// One line of the compression table.
struct Packer {
  std::string name;
  size_t packedSize = 0;
  double seconds = 0;
};

Bytes Zlib9(const Bytes& data) {
  uLongf n = compressBound(uLong(data.size()));
  Bytes z(n);
  if (compress2(z.data(), &n, data.data(), uLong(data.size()), 9) != Z_OK) Fail("zlib compress failed");
  z.resize(n);
  return z;
}

#ifdef ZUB_HAVE_ZSTD
Bytes Zstd19(const Bytes& data) {
  Bytes z(ZSTD_compressBound(data.size()));
  size_t n = ZSTD_compress(z.data(), z.size(), data.data(), data.size(), 19);
  if (ZSTD_isError(n)) Fail("zstd compress failed");
  z.resize(n);
  return z;
}
#endif

// Every level's stream decodes to the data (untimed).
void CheckDecodes(const Bytes& packed, const Bytes& data, const char* name) {
  Bytes out(data.size());
  MemoryStream stream;
  stream.in = &packed;
  stream.at = 0;
  stream.out = out.data();
  stream.written = 0;
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  decoder.unpackedSize = int64_t(data.size());
  decoder.Decode(29, false);
  if (stream.written != data.size() || out != data) Fail((std::string(name) + ": LZ decode mismatch").c_str());
}

template <typename F>
Packer Time(const char* name, const F& pack, Bytes* packed) {
  auto t0 = Clock::now();
  *packed = pack();
  auto t1 = Clock::now();
  return Packer{name, packed->size(), Seconds(t0, t1)};
}

void RunSet(const char* label, const Bytes& data, const std::string& levels) {
  double mb = double(data.size()) / 1e6;

  // Compression: every zubpak level asked for, then the peers.
  std::vector<Packer> packers;
  Bytes ours, zlib9, scratch;
  for (char c : levels) {
    int level = c - '0';
    char name[32];
    snprintf(name, sizeof name, "zubpak -%d", level);
    Bytes p;
    LzCompressor compressor(level);  // its tables are allocated outside the timing
    packers.push_back(Time(name, [&] { return compressor.Compress(data.data(), data.size(), false); }, &p));
    CheckDecodes(p, data, name);
    if (level == kDefaultLevel || ours.empty()) ours = std::move(p);
  }
  // The default level again with fixed-size blocks: what ending blocks where
  // the statistics change gains, on the same parse.
  {
    Bytes p;
    LzCompressor compressor(kDefaultLevel);
    compressor.SplitBlocks(false);
    packers.push_back(
        Time("zubpak -3 fixed blocks", [&] { return compressor.Compress(data.data(), data.size(), false); }, &p));
  }
  // The PPMd method at its defaults (order 16, memory sized to the data).
  {
    Bytes p;
    PpmCompressor compressor(0, 0);
    compressor.SizeFor(data.size());
    packers.push_back(Time("zubpak ppmd", [&] { return compressor.Compress(data.data(), data.size(), false); }, &p));
    CheckDecodes(p, data, "zubpak ppmd");
  }
  packers.push_back(Time("gzip -9 (zlib 9)", [&] { return Zlib9(data); }, &zlib9));
  size_t gzipSize = zlib9.size();
#ifdef ZUB_HAVE_ZSTD
  packers.push_back(Time("zstd -19", [&] { return Zstd19(data); }, &scratch));
#endif
#ifdef ZUB_HAVE_LZMA
  packers.push_back(Time("xz -9 (preset 9)", [&] { return Xz9(data); }, &scratch));
#endif

  // Decoding, alternating rounds, every result checked.
  Bytes out(data.size());
  MemoryStream stream;
  stream.in = &ours;
  LzDecoder decoder(&stream);
  decoder.SetWindow();
#ifdef ZUB_HAVE_LIBDEFLATE
  libdeflate_decompressor* deflate = libdeflate_alloc_decompressor();
  if (deflate == nullptr) Fail("libdeflate allocation failed");
#endif
  std::vector<double> oursTimes, zlibTimes, deflateTimes;
  for (int round = 0; round < kDecodeRounds; ++round) {
    memset(out.data(), 0, out.size());
    stream.at = 0;
    stream.out = out.data();
    stream.written = 0;
    decoder.unpackedSize = int64_t(data.size());
    auto t0 = Clock::now();
    decoder.Decode(29, false);
    auto t1 = Clock::now();
    if (stream.written != data.size() || out != data) Fail("LZ decode mismatch");
    oursTimes.push_back(Seconds(t0, t1));

    memset(out.data(), 0, out.size());
    uLongf n = uLongf(out.size());
    t0 = Clock::now();
    int zr = uncompress(out.data(), &n, zlib9.data(), uLong(zlib9.size()));
    t1 = Clock::now();
    if (zr != Z_OK || n != data.size() || out != data) Fail("zlib inflate mismatch");
    zlibTimes.push_back(Seconds(t0, t1));

#ifdef ZUB_HAVE_LIBDEFLATE
    memset(out.data(), 0, out.size());
    size_t got = 0;
    t0 = Clock::now();
    libdeflate_result dr =
        libdeflate_zlib_decompress(deflate, zlib9.data(), zlib9.size(), out.data(), out.size(), &got);
    t1 = Clock::now();
    if (dr != LIBDEFLATE_SUCCESS || got != data.size() || out != data) Fail("libdeflate mismatch");
    deflateTimes.push_back(Seconds(t0, t1));
#endif
  }
#ifdef ZUB_HAVE_LIBDEFLATE
  libdeflate_free_decompressor(deflate);
#endif

  // Sizes against zstd -19 and xz -9 and speeds against gzip -9, measured in
  // this run: what the table says whatever the machine's load.
  auto find = [&](const char* prefix) -> const Packer* {
    for (const Packer& p : packers)
      if (p.name.compare(0, strlen(prefix), prefix) == 0) return &p;
    return nullptr;
  };
  const Packer* gzip = find("gzip");
  const Packer* zstd = find("zstd");
  const Packer* xz = find("xz");
  printf("\n== %s: %.1f MB\n", label, mb);
  printf("  %-22s %10s %8s %14s %10s %10s %10s\n", "compressor", "bytes", "ratio", "compress MB/s", "/ zstd-19",
         "/ xz -9", "speed/gz9");
  for (const Packer& p : packers) {
    bool ourLine = p.name.compare(0, 6, "zubpak") == 0;
    char vsZstd[16] = "-", vsXz[16] = "-";
    if (zstd != nullptr) snprintf(vsZstd, sizeof vsZstd, "%.3f", double(p.packedSize) / double(zstd->packedSize));
    if (xz != nullptr) snprintf(vsXz, sizeof vsXz, "%.3f", double(p.packedSize) / double(xz->packedSize));
    printf("  %-22s %10zu %7.2f%% %14.2f %10s %10s %10.3f%s\n", p.name.c_str(), p.packedSize,
           100.0 * double(p.packedSize) / double(data.size()), mb / p.seconds, vsZstd, vsXz,
           gzip->seconds / p.seconds, ourLine && p.packedSize >= gzipSize ? "  (not smaller than gzip -9)" : "");
  }
  double oursRate = mb / Median(oursTimes), zlibRate = mb / Median(zlibTimes);
  printf("  %-22s %10s %8s %14s\n", "decoder", "MB/s", "", "ours / peer");
  printf("  %-22s %10.1f %8s %14s\n", "zubpak LZ (level 3)", oursRate, "", "");
  printf("  %-22s %10.1f %8s %14.2f\n", "zlib inflate", zlibRate, "", oursRate / zlibRate);
#ifdef ZUB_HAVE_LIBDEFLATE
  double deflateRate = mb / Median(deflateTimes);
  printf("  %-22s %10.1f %8s %14.2f\n", "libdeflate", deflateRate, "", oursRate / deflateRate);
#else
  printf("  %-22s %10s\n", "libdeflate", "(not built: library not found)");
#endif
  fflush(stdout);
}


void WriteAll(const std::string& path, const Bytes& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0)
    Fail(("cannot write " + path).c_str());
}

void SaveSet(const std::string& dir, const char* name, const Bytes& data) {
  LzCompressor compressor(kDefaultLevel);
  Bytes ours = compressor.Compress(data.data(), data.size(), false);
  CheckDecodes(ours, data, name);
  WriteAll(dir + "/" + name + ".raw", data);
  WriteAll(dir + "/" + name + ".zub", ours);
  WriteAll(dir + "/" + name + ".zlib", Zlib9(data));
}

// Decodes a saved set `rounds` times, alternating with the peers unless only
// ours is asked for, and prints the medians.
int DecodeSaved(const std::string& dir, const std::string& set, int rounds, bool oursOnly) {
  Bytes data = bench::ReadAll(dir + "/" + set + ".raw");
  Bytes ours = bench::ReadAll(dir + "/" + set + ".zub");
  Bytes zlib9 = bench::ReadAll(dir + "/" + set + ".zlib");
  if (data.empty() || ours.empty() || zlib9.empty()) Fail("saved set missing (run --save first)");
  double mb = double(data.size()) / 1e6;
  Bytes out(data.size());
  MemoryStream stream;
  stream.in = &ours;
  LzDecoder decoder(&stream);
  decoder.SetWindow();
#ifdef ZUB_HAVE_LIBDEFLATE
  libdeflate_decompressor* deflate = libdeflate_alloc_decompressor();
  if (deflate == nullptr) Fail("libdeflate allocation failed");
#endif
  std::vector<double> oursTimes, zlibTimes, deflateTimes;
  for (int round = 0; round < rounds; ++round) {
    stream.at = 0;
    stream.out = out.data();
    stream.written = 0;
    decoder.unpackedSize = int64_t(data.size());
    auto t0 = Clock::now();
    decoder.Decode(29, false);
    auto t1 = Clock::now();
    if (stream.written != data.size() || out != data) Fail("LZ decode mismatch");
    oursTimes.push_back(Seconds(t0, t1));
    if (oursOnly) continue;

    uLongf n = uLongf(out.size());
    t0 = Clock::now();
    int zr = uncompress(out.data(), &n, zlib9.data(), uLong(zlib9.size()));
    t1 = Clock::now();
    if (zr != Z_OK || n != data.size() || out != data) Fail("zlib inflate mismatch");
    zlibTimes.push_back(Seconds(t0, t1));
#ifdef ZUB_HAVE_LIBDEFLATE
    size_t got = 0;
    t0 = Clock::now();
    libdeflate_result dr =
        libdeflate_zlib_decompress(deflate, zlib9.data(), zlib9.size(), out.data(), out.size(), &got);
    t1 = Clock::now();
    if (dr != LIBDEFLATE_SUCCESS || got != data.size() || out != data) Fail("libdeflate mismatch");
    deflateTimes.push_back(Seconds(t0, t1));
#endif
  }
#ifdef ZUB_HAVE_LIBDEFLATE
  libdeflate_free_decompressor(deflate);
#endif
  double oursRate = mb / Median(oursTimes);
  printf("%s %.1f MB: ours %.1f MB/s", set.c_str(), mb, oursRate);
  if (!oursOnly) {
    double zlibRate = mb / Median(zlibTimes);
    printf(", zlib %.1f MB/s (ours/zlib %.3f)", zlibRate, oursRate / zlibRate);
#ifdef ZUB_HAVE_LIBDEFLATE
    double deflateRate = mb / Median(deflateTimes);
    printf(", libdeflate %.1f MB/s (ours/libdeflate %.3f)", deflateRate, oursRate / deflateRate);
#endif
  }
  printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && strcmp(argv[1], "--decode") == 0)
    return DecodeSaved(argv[2], argv[3], argc > 4 ? std::max(1, atoi(argv[4])) : kDecodeRounds,
                       argc > 5 && strcmp(argv[5], "ours") == 0);
  bool save = argc > 2 && strcmp(argv[1], "--save") == 0;
  std::string saveDir = save ? argv[2] : "";
  if (save) {
    argv += 2;
    argc -= 2;
  }
  size_t limit = size_t(argc > 1 ? atoi(argv[1]) : 24) << 20;
  std::string levels = argc > 2 ? argv[2] : "12345";
  for (char c : levels)
    if (c < '1' || c > '5') Fail("levels are digits 1..5");
  Bytes text, binaries;
  Gather("/usr/share/man", IsText, limit, &text);
  Gather("/usr/share/doc", IsText, limit, &text);
  Gather("/usr/include", IsText, limit, &text);
  Gather("/usr/bin", IsElf, limit, &binaries);
  Gather("/usr/lib/x86_64-linux-gnu", IsElf, limit, &binaries);
  text.resize(std::min(text.size(), limit));
  binaries.resize(std::min(binaries.size(), limit));
  if (save) {
    SaveSet(saveDir, "text", text);
    SaveSet(saveDir, "code", binaries);
    return 0;
  }
#ifndef ZUB_HAVE_ZSTD
  printf("zstd not found at build time: its line is left out\n");
#endif
#ifndef ZUB_HAVE_LZMA
  printf("liblzma not found at build time: the xz line is left out\n");
#endif
  RunSet("text", text, levels);
  RunSet("x86-64 binaries", binaries, levels);
  return 0;
}
