// LZ decoding speed against zlib's inflate on the same data, in one run, and the
// compression ratio and speed of each zubpak level against zlib level 9 (the
// ratio of gzip -9). Two data sets from this machine: text (man pages,
// documentation, headers) and x86-64 binaries (programs and shared libraries),
// each cut at the same size. Each decoder runs several rounds, alternating; the
// median is reported.
//   bench_lz [MEGABYTES per set, default 24] [LEVELS, e.g. 135, default 12345]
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

#include "decode/lz_decoder.h"
#include "zubpak/lz_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool HasSuffix(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Appends the files under dir (sorted, depth first) that pass the filter, until
// the set holds `limit` bytes. .gz files are unpacked.
void Gather(const std::string& dir, bool (*take)(const std::string&), size_t limit, std::vector<uint8_t>* set) {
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

class MemoryStream final : public DecodeStream {
 public:
  int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
    size_t n = std::min(size_t(count), in.size() - at);
    memcpy(buffer, in.data() + at, n);
    at += n;
    return int32_t(n);
  }
  void WriteUnpacked(const uint8_t* data, int32_t count) override {
    memcpy(out + written, data, size_t(count));
    written += size_t(count);
  }
  std::vector<uint8_t> in;
  size_t at = 0;
  uint8_t* out = nullptr;
  size_t written = 0;
};

void RunSet(const char* label, const std::vector<uint8_t>& data, const std::string& levels) {
  double mb = double(data.size()) / 1e6;
  printf("\n%s: %.1f MB\n", label, mb);

  // zlib level 9, the ratio gzip -9 gets.
  uLongf zSize = compressBound(uLong(data.size()));
  std::vector<uint8_t> z(zSize);
  auto t0 = Clock::now();
  if (compress2(z.data(), &zSize, data.data(), uLong(data.size()), 9) != Z_OK) abort();
  auto t1 = Clock::now();
  z.resize(zSize);
  printf("  %-10s ratio %6.2f%%  compress %7.1f MB/s\n", "zlib -9", 100.0 * double(zSize) / double(data.size()),
         mb / Seconds(t0, t1));

  std::vector<uint8_t> packed;
  for (char c : levels) {
    int level = c - '0';
    LzCompressor compressor(level);
    t0 = Clock::now();
    std::vector<uint8_t> p = compressor.Compress(data.data(), data.size(), false);
    t1 = Clock::now();
    printf("  zubpak -%d  ratio %6.2f%%  compress %7.1f MB/s%s\n", level, 100.0 * double(p.size()) / double(data.size()),
           mb / Seconds(t0, t1), double(p.size()) < double(zSize) ? "" : "  (not smaller than zlib -9)");
    if (level == 3 || packed.empty()) packed = p;
  }

  std::vector<uint8_t> out(data.size());
  MemoryStream stream;
  stream.in = packed;
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  std::vector<double> ours, theirs;
  for (int round = 0; round < 5; ++round) {
    stream.at = 0;
    stream.out = out.data();
    stream.written = 0;
    decoder.unpackedSize = int64_t(data.size());
    t0 = Clock::now();
    decoder.Decode(29, false);
    t1 = Clock::now();
    if (stream.written != data.size() || memcmp(out.data(), data.data(), data.size()) != 0) {
      fprintf(stderr, "LZ decode mismatch\n");
      abort();
    }
    ours.push_back(Seconds(t0, t1));
    uLongf n = uLongf(out.size());
    t0 = Clock::now();
    if (uncompress(out.data(), &n, z.data(), uLong(z.size())) != Z_OK || n != data.size()) abort();
    t1 = Clock::now();
    theirs.push_back(Seconds(t0, t1));
  }
  double a = mb / Median(ours), b = mb / Median(theirs);
  printf("  decode: zubpak LZ %7.1f MB/s   zlib inflate %7.1f MB/s   ratio %.2f\n", a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
  size_t limit = size_t(argc > 1 ? atoi(argv[1]) : 24) << 20;
  std::string levels = argc > 2 ? argv[2] : "12345";
  std::vector<uint8_t> text, binaries;
  Gather("/usr/share/man", IsText, limit, &text);
  Gather("/usr/share/doc", IsText, limit, &text);
  Gather("/usr/include", IsText, limit, &text);
  Gather("/usr/bin", IsElf, limit, &binaries);
  Gather("/usr/lib/x86_64-linux-gnu", IsElf, limit, &binaries);
  text.resize(std::min(text.size(), limit));
  binaries.resize(std::min(binaries.size(), limit));
  RunSet("text", text, levels);
  RunSet("x86-64 binaries", binaries, levels);
  return 0;
}
