// zubpak's encryption: derivation through the module's own DeriveKey (so the
// writer and the reader cannot disagree on keys), CBC encryption with the
// module's tables, and a fresh random salt for every entry and header.
#include "zubpak/format/encryption.h"

#include <errno.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/base.h"
#include "zubpak/format/raw_header_writer.h"

void InitEncryptor(AesEncryptor* encryptor, const char* password, const uint8_t* salt, bool preserveInput) {
  // Every entry has a salt of its own, so a cache would never be hit; the
  // derivation without it shares nothing between the threads that pack.
  uint8_t key[16], iv[16];
  ComputeKey(password, salt, preserveInput, key, iv);
  encryptor->Init(key, iv);
  SecureWipe(key, sizeof key);
  SecureWipe(iv, sizeof iv);
}

ZubpakCipher::~ZubpakCipher() {
  SecureWipe(password, sizeof password);
  SecureWipe(carry_, sizeof carry_);
}

namespace {
uint64_t saltSeed = 0;  // 0: salts from the system

// splitmix64: every seed gives a different, well-mixed sequence.
uint64_t NextSeeded() {
  uint64_t z = (saltSeed += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

void ZubpakCipher::SeedSalts(uint64_t seed) { saltSeed = seed; }

void ZubpakCipher::NewSalt(uint8_t salt[8]) {
  static std::mutex lock;  // entries are packed on several threads
  std::lock_guard<std::mutex> hold(lock);
  if (saltSeed != 0) {
    uint64_t v = NextSeeded();
    if (saltSeed == 0) saltSeed = 1;  // the sequence never falls back to the system by chance
    for (int i = 0; i < 8; ++i) salt[i] = uint8_t(v >> (8 * i));
    return;
  }
  size_t got = 0;
  while (got < 8) {
    ssize_t r = getrandom(salt + got, 8 - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  if (got < 8) {  // no random source: still distinct salts within one run
    static uint64_t counter = 0x9E3779B97F4A7C15ull ^ uint64_t(getpid());
    counter = counter * 6364136223846793005ull + 1442695040888963407ull;
    for (int i = 0; i < 8; ++i) salt[i] = uint8_t(counter >> (8 * i));
  }
}

std::vector<uint8_t> ZubpakCipher::SealHeader(const std::vector<uint8_t>& header, const uint8_t salt[8]) const {
  if (!EncryptsHeaders()) return header;
  std::vector<uint8_t> out(salt, salt + 8);
  out.insert(out.end(), header.begin(), header.end());
  out.resize(8 + size_t(PaddedSize(header.size())), 0);
  AesEncryptor e;
  InitEncryptor(&e, password, salt, kHeaderEncryptVersion >= 36);
  e.EncryptCbc(out.data() + 8, int32_t(out.size() - 8));
  return out;
}

void ZubpakCipher::BeginEntry(EntryHeaderSpec* spec) {
  spec->flags |= kEntryEncrypted;
  spec->hasSalt = true;
  NewSalt(spec->salt);
  InitEncryptor(&data_, password, spec->salt, spec->minVersion >= 36);
  carryCount_ = 0;
}

void ZubpakCipher::EncryptData(const uint8_t* data, size_t n, std::vector<uint8_t>* out) {
  if (n == 0) return;
  size_t start = out->size();
  if (carryCount_ > 0) {
    size_t take = 16 - carryCount_ < n ? 16 - carryCount_ : n;
    memcpy(carry_ + carryCount_, data, take);
    carryCount_ += take;
    data += take;
    n -= take;
    if (carryCount_ < 16) return;
    out->insert(out->end(), carry_, carry_ + 16);
    carryCount_ = 0;
  }
  size_t whole = n & ~size_t(15);
  out->insert(out->end(), data, data + whole);
  memcpy(carry_, data + whole, n - whole);
  carryCount_ = n - whole;
  size_t length = out->size() - start;
  for (size_t at = 0; at < length; at += 0x40000000)
    data_.EncryptCbc(out->data() + start + at, int32_t(length - at < 0x40000000 ? length - at : 0x40000000));
}

void ZubpakCipher::FinishData(std::vector<uint8_t>* out) {
  if (carryCount_ == 0) return;
  memset(carry_ + carryCount_, 0, 16 - carryCount_);
  size_t start = out->size();
  out->insert(out->end(), carry_, carry_ + 16);
  data_.EncryptCbc(out->data() + start, 16);
  SecureWipe(carry_, sizeof carry_);
  carryCount_ = 0;
}

std::vector<uint8_t> SealedHeader(const ZubpakCipher* cipher, const std::vector<uint8_t>& header,
                                  const uint8_t* salt) {
  if (cipher == nullptr || !cipher->EncryptsHeaders()) return header;
  uint8_t fresh[8];
  if (salt == nullptr) {
    ZubpakCipher::NewSalt(fresh);
    salt = fresh;
  }
  return cipher->SealHeader(header, salt);
}
