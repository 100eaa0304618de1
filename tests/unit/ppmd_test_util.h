// Helpers of the PPMd tests: test data (text, real binary, random) and entries
// made of one PPMd block, decoded by a fresh LZ decoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "unit/lz_test_stream.h"
#include "zubpak/encode/lz_stream_writer.h"
#include "zubpak/encode/ppmd_block_encoder.h"

namespace test {

inline std::string PpmWords(size_t n, unsigned seed) {
  static const char* kWords[] = {"context", "model",  "escape", "symbol", "order", "arena", "restart",
                                 "state",   "binary", "range",  "the",    "of",    "and",   "a",
                                 "frequency", "\n",   ", ",     ". ",     "zub",   "install", "Setup"};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) {
    s += kWords[gen() % (sizeof kWords / sizeof kWords[0])];
    s += gen() % 7 == 0 ? std::to_string(gen() % 1000) : " ";
  }
  s.resize(n);
  return s;
}

inline std::string PpmRandom(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(gen() & 0xFF);
  return s;
}

// Real machine code and tables: the start of this test program.
inline std::string PpmBinary(size_t n) {
  std::string s;
  if (FILE* f = fopen("/proc/self/exe", "rb")) {
    s.resize(n);
    s.resize(fread(s.data(), 1, n, f));
    fclose(f);
  }
  return s;
}

inline const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// One entry: one PPMd block with the data, ended by the end-of-data escape.
// restarts, when given, receives the encoder's model restarts.
inline std::vector<uint8_t> PpmEntry(const std::string& data, const PpmBlockOptions& options,
                                     uint32_t* restarts = nullptr) {
  LzStreamWriter writer;
  PpmBlockEncoder encoder(&writer);
  encoder.StartBlock(options);
  encoder.Bytes(Bytes(data), data.size());
  encoder.EndBlock(kEscapeEndEntry);
  if (!encoder.ok()) ADD_FAILURE() << "the encoder refused the entry";
  if (restarts != nullptr) *restarts = encoder.Model().restarts;
  return writer.FinishEntry();
}

}  // namespace test
