// Executables packed by zubpak with the x86 filter (--filter auto, the
// default) against --filter none: x86-64 ELF programs of this machine and
// x86-64 and i386 PE programs (the Windows modules of a full build, or small
// ones compiled here with mingw-w64 when those are missing). Each packs
// smaller with the filter and comes back exactly through the installer run
// with -s and through zubpak extract, in plain and solid archives. Sampled
// data (16-bit stereo) gets the delta filter the same way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"

namespace {

bool IsFile(const std::string& path) { return test::SizeOf(path) > 0; }

// C source with many small functions that call each other and a few common
// helpers: code full of near calls to the same targets, like any real program.
std::string CallHeavySource() {
  std::string s = "volatile int sink;\n";
  char line[256];
  for (int h = 0; h < 16; ++h) {
    snprintf(line, sizeof line, "__attribute__((noinline)) int h%d(int x) { sink = x; return x + %d; }\n", h, h);
    s.append(line);
  }
  const int kFunctions = 1500;
  for (int i = 0; i < kFunctions; ++i) {
    if (i < 3)
      snprintf(line, sizeof line, "__attribute__((noinline)) int f%d(int x) { return h%d(x); }\n", i, i);
    else
      snprintf(line, sizeof line,
               "__attribute__((noinline)) int f%d(int x) { return h%d(x) ^ h%d(x + %d) ^ f%d(x - 1) ^ h%d(x); }\n",
               i, i % 16, (i * 7) % 16, i, i / 2, (i * 3) % 16);
    s.append(line);
  }
  snprintf(line, sizeof line, "int main(void) { return f%d(1) & 1; }\n", kFunctions - 1);
  s.append(line);
  return s;
}

// A prebuilt program when there is one, else one compiled with the compiler.
std::string PeProgram(const std::string& prebuilt, const std::string& compiler, const std::string& folder,
                      const std::string& name) {
  if (IsFile(prebuilt)) return prebuilt;
  std::string cc = "/usr/bin/" + compiler;
  if (!IsFile(cc)) return "";
  std::string source = folder + "/" + name + ".c", exe = folder + "/" + name + ".exe";
  if (!test::WriteFile(source, CallHeavySource())) return "";
  test::RunResult r = test::Run({cc, "-O1", "-s", "-o", exe, source}, folder, "", {}, 300);
  return r.exitCode == 0 && IsFile(exe) ? exe : "";
}

struct Program {
  std::string label, path;
};

TEST(FilterExecutables, PackSmallerWithTheX86FilterAndComeBackExactly) {
  test::TempDir root;
  const std::string src = root.Sys("tools");
  ASSERT_EQ(0, mkdir(root.Sys("build").c_str(), 0755));
  std::vector<Program> programs = {
      {"x86-64 ELF, zubpak", test::BinPath("zubpak")},
      {"x86-64 ELF, zubsfx", test::BinPath("zubsfx")},
      {"x86-64 PE", PeProgram(std::string(ZUB_SOURCE_DIR) + "/build/bin/zubsfx.exe", "x86_64-w64-mingw32-gcc",
                              root.Sys("build"), "calls64")},
      {"i386 PE", PeProgram(std::string(ZUB_SOURCE_DIR) + "/build/bin/zubsfx32.exe", "i686-w64-mingw32-gcc",
                            root.Sys("build"), "calls32")},
  };
  if (IsFile("/usr/bin/bash")) programs.push_back({"x86-64 ELF, bash", "/usr/bin/bash"});
  int packed = 0;
  for (size_t i = 0; i < programs.size(); ++i) {
    const Program& p = programs[i];
    SCOPED_TRACE(p.label);
    if (p.path.empty()) {
      ADD_FAILURE() << "no such program here, and no compiler to make one";
      continue;
    }
    const std::string dir = "p" + std::to_string(i);
    ASSERT_EQ(0, mkdir(root.Sys(dir).c_str(), 0755));
    const std::string content = test::ReadFile(p.path);
    ASSERT_TRUE(test::WriteFile(root.Sys(dir + "/prog"), content));

    off_t sizes[2];
    for (int filter = 0; filter < 2; ++filter) {
      std::string archive = dir + (filter ? "-auto.zub" : "-none.zub");
      test::RunResult made = test::Run({test::BinPath("zubpak"), "create", "--filter", filter ? "auto" : "none",
                                        archive, dir},
                                       root.Sys(), "", {}, 300);
      ASSERT_EQ(0, made.exitCode) << test::Describe(made);
      sizes[filter] = test::SizeOf(root.Sys(archive));
    }
    EXPECT_LT(sizes[1], sizes[0]) << "with the filter " << sizes[1] << ", without " << sizes[0];

    std::string out = root.Sys("x" + std::to_string(i));
    ASSERT_EQ(0, mkdir(out.c_str(), 0755));
    test::RunResult r = test::Run({test::BinPath("zubpak"), "extract", root.Sys(dir + "-auto.zub"), "-C", out},
                                  root.Sys(), "", {}, 300);
    ASSERT_EQ(0, r.exitCode) << test::Describe(r);
    EXPECT_TRUE(test::ReadFile(out + "/" + dir + "/prog") == content);
    ++packed;
  }
  ASSERT_FALSE(HasFailure());

  // All of them in one installer, plain and solid, unpacked by the module.
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid installer" : "installer");
    std::string installer = solid ? "setup-solid.run" : "setup.run";
    std::vector<std::string> create = {test::BinPath("zubpak"), "create", "--sfx", test::BinPath("zubsfx")};
    if (solid) create.push_back("--solid");
    create.push_back(installer);
    for (int i = 0; i < packed; ++i) create.push_back("p" + std::to_string(i));
    test::RunResult made = test::Run(create, root.Sys(), "", {}, 300);
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);
    std::string dest = root.Sys(solid ? "dest-solid" : "dest");
    ASSERT_EQ(0, mkdir(dest.c_str(), 0755));
    test::RunResult r = test::Run({root.Sys(installer), "-s"}, dest, "", {}, 300);
    ASSERT_EQ(0, r.exitCode) << test::Describe(r);
    for (int i = 0; i < packed; ++i) {
      std::string name = "p" + std::to_string(i) + "/prog";
      EXPECT_TRUE(test::ReadFile(dest + "/" + name) == test::ReadFile(root.Sys(name))) << name;
    }
  }
}

// 16-bit stereo samples: records of four bytes, which the delta filter codes
// far better than LZ alone.
TEST(FilterSamples, PackSmallerWithTheDeltaFilterAndComeBackExactly) {
  test::TempDir root;
  ASSERT_EQ(0, mkdir(root.Sys("snd").c_str(), 0755));
  std::string samples;
  uint32_t noise = 1;
  for (int i = 0; i < 400000; ++i) {
    noise = noise * 1103515245 + 12345;
    int l = int(9000 * std::sin(i / 50.0)) + int(noise >> 27), r = int(7000 * std::cos(i / 31.0)) - int(noise >> 28);
    for (int v : {l, r}) {
      samples += char(v & 0xFF);
      samples += char((v >> 8) & 0xFF);
    }
  }
  ASSERT_TRUE(test::WriteFile(root.Sys("snd/s.raw"), samples));
  off_t sizes[2];
  for (int filter = 0; filter < 2; ++filter) {
    std::string archive = filter ? "auto.zub" : "none.zub";
    test::RunResult made = test::Run(
        {test::BinPath("zubpak"), "create", "--filter", filter ? "auto" : "none", archive, "snd"}, root.Sys(), "", {},
        300);
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);
    sizes[filter] = test::SizeOf(root.Sys(archive));
  }
  EXPECT_LT(sizes[1], sizes[0] * 9 / 10) << "with the filter " << sizes[1] << ", without " << sizes[0];
  ASSERT_EQ(0, mkdir(root.Sys("out").c_str(), 0755));
  test::RunResult r = test::Run({test::BinPath("zubpak"), "extract", root.Sys("auto.zub"), "-C", root.Sys("out")},
                                root.Sys(), "", {}, 300);
  ASSERT_EQ(0, r.exitCode) << test::Describe(r);
  EXPECT_TRUE(test::ReadFile(root.Sys("out/snd/s.raw")) == samples);
}

}  // namespace
