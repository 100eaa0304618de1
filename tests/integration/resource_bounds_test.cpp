// The module's memory and time on hostile installers stay within fixed bounds.
// Each installer runs under an address-space limit (the bound under test) and a
// CPU-time limit that only guards against a hang; it must end by itself, with
// an error exit code, and leave no output behind.
//
// The bounds, from the decoder's own limits:
//   - a 4 MB window, allocated once;
//   - a PPMd arena of at most 256 MB (kMaxArenaMegabytes), only when a stream
//     asks for one;
//   - filter code and data held at once at most 64 MB (kMaxFilterBytes), at
//     most 8192 filters pending (kMaxPendingFilters), each run at most 25
//     million instructions (kRunBudget) and a program that exhausts its budget
//     disabled;
//   - claimed sizes are never allocated: the output is pre-sized only when
//     the packed data could make it, and decoding ends with the packed data;
//   - every block must begin after the one before, so the walk is linear in
//     the archive's size.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"
#include "zubpak/format/memory_archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Noise(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(((i + seed) * 2654435761u) >> 13);
  return b;
}

// An entry whose header claims `unpacked` bytes and whose packed data is `packed`.
MemoryEntry Claiming(const std::string& name, uint8_t method, uint64_t unpacked, const Bytes& packed) {
  MemoryEntry e = StoredEntry(name, packed);
  e.header.method = method;
  e.header.unpackedSize = unpacked;
  e.header.packedSize = packed.size();
  return e;
}

}  // namespace

TEST(ResourceBounds, HostileInstallersEndWithinTheirMemoryAndTime) {
  constexpr uint64_t kTerabyte = uint64_t(1) << 40;
  Bytes ppmd = {0xA5, 0xFF};  // a PPMd block: restart, order 6, an arena of 256 MB
  Bytes rest = Noise(200, 7);
  ppmd.insert(ppmd.end(), rest.begin(), rest.end());
  std::vector<MemoryEntry> manyBlocks;
  for (int i = 0; i < 50000; ++i) manyBlocks.push_back(StoredServiceBlock("XX", {}));
  manyBlocks.push_back(Claiming("last.bin", 0x30, kTerabyte, Noise(10, 8)));
  const struct {
    const char* label;
    Bytes archive;
    const char* addressSpace;  // the memory bound, for prlimit --as
  } kCases[] = {
      {"stored entry claiming 1 TB", BuildArchive({}, {Claiming("s.bin", 0x30, kTerabyte, Noise(10, 1))}),
       "134217728"},
      {"LZ entry claiming 1 TB from 64 bytes", BuildArchive({}, {Claiming("l.bin", 0x33, kTerabyte, Noise(64, 2))}),
       "134217728"},
      {"PPMd arena of 256 MB claiming 1 TB", BuildArchive({}, {Claiming("p.bin", 0x33, kTerabyte, ppmd)}),
       "419430400"},
      {"50,000 blocks before the entry", BuildArchive({}, manyBlocks), "134217728"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    test::TempDir root;
    ASSERT_TRUE(test::WriteInstaller(root.Sys("setup.run"), c.archive));
    ASSERT_EQ(0, mkdir(root.Sys("dest").c_str(), 0755));
    test::RunResult r = test::Run({"/usr/bin/prlimit", std::string("--as=") + c.addressSpace, "--cpu=60", "--",
                                   root.Sys("setup.run"), "-s"},
                                  root.Sys("dest"), "", {}, 120);
    ASSERT_TRUE(r.Exited()) << test::Describe(r);
    EXPECT_NE(8, r.exitCode) << "the bound was not enough\n" << test::Describe(r);
    // Nothing on disk was sized by the claim: at most the bytes the archive holds.
    for (const auto& [path, node] : test::Scan(root.Sys("dest"), false)) {
      if (node.kind != 'f') continue;
      EXPECT_LE(node.content.size(), 1000u) << path;
      EXPECT_LE(test::SizeOf(root.Sys("dest/" + path)), 1000) << path;
    }
  }
}
