// Key derivation and its cache. The data buffer is hashed once per round and
// reused across rounds: without preserveInput, any whole 64-byte block of it
// that SHA-1 takes straight from the buffer is rewritten, and later rounds hash
// the rewritten bytes. Archives below version 36 depend on that, so it is kept.
#include "crypto/key_derivation.h"

#include <cstring>

#include "crypto/aes.h"
#include "crypto/sha1.h"
#include "platform/base.h"
#include "platform/charset.h"

uint32_t keyDerivationCount = 0;

namespace {

struct CacheEntry {
  uint8_t key[16];
  uint8_t iv[16];
  char password[kPasswordMax];
  uint8_t hasSalt;
  uint8_t salt[8];
  uint8_t preserveInput;
};

CacheEntry keyCache[kKeyCacheSize];
int nextSlot = 0;

bool Matches(const CacheEntry& e, const char* password, const uint8_t* salt, bool preserveInput) {
  if (strcmp(e.password, password) != 0) return false;
  if (e.hasSalt != (salt != nullptr ? 1 : 0)) return false;
  if (salt != nullptr && memcmp(e.salt, salt, 8) != 0) return false;
  return e.preserveInput == (preserveInput ? 1 : 0);
}

void Compute(const char* password, const uint8_t* salt, bool preserveInput, uint8_t key[16], uint8_t iv[16]) {
  char16 wide[kPasswordMax];
  // ToWide fails only when the UTF-16 form does not fit: then the password is
  // cut to the units that fit, as a 127-unit field would hold it.
  if (!ToWide(password, wide, kPasswordMax)) {
    char16 longer[4 * kPasswordMax];
    if (!ToWide(password, longer, 4 * kPasswordMax)) longer[0] = 0;
    memcpy(wide, longer, sizeof wide);
    SecureWipe(longer, sizeof longer);
  }
  wide[kPasswordMax - 1] = 0;
  uint8_t data[2 * kPasswordMax + 8];
  int units = WideLength(wide);
  WideToBytes(wide, data, units);
  uint32_t n = uint32_t(2 * units);
  if (salt != nullptr) {
    memcpy(data + n, salt, 8);
    n += 8;
  }
  Sha1Context context;
  Sha1Init(&context);
  for (uint32_t i = 0; i < kKdfRounds; ++i) {
    Sha1Update(&context, data, n, preserveInput);
    uint8_t round[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    Sha1Update(&context, round, 3, preserveInput);
    if (i % (kKdfRounds / 16) == 0) {
      Sha1Context copy = context;
      uint32_t t[5];
      Sha1Final(&copy, t, preserveInput);
      iv[i / (kKdfRounds / 16)] = uint8_t(t[4]);
      SecureWipe(t, sizeof t);
    }
  }
  uint32_t d[5];
  Sha1Final(&context, d, preserveInput);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) key[4 * i + j] = uint8_t(d[i] >> (8 * j));
  SecureWipe(d, sizeof d);
  SecureWipe(data, sizeof data);
  SecureWipe(wide, sizeof wide);
}

}  // namespace

void ComputeKey(const char* password, const uint8_t* salt, bool preserveInput, uint8_t key[16], uint8_t iv[16]) {
  Compute(password, salt, preserveInput, key, iv);
}

void DeriveKey(AesDecryptor* decryptor, const char* password, const uint8_t* salt, bool preserveInput,
               bool skip) {
  if (password == nullptr || password[0] == 0 || skip) return;
  const CacheEntry* hit = nullptr;
  for (const CacheEntry& e : keyCache)
    if (Matches(e, password, salt, preserveInput)) {
      hit = &e;
      break;
    }
  if (hit != nullptr) {
    memcpy(decryptor->derivedKey, hit->key, 16);
    memcpy(decryptor->derivedIv, hit->iv, 16);
  } else {
    ++keyDerivationCount;
    Compute(password, salt, preserveInput, decryptor->derivedKey, decryptor->derivedIv);
    CacheEntry& e = keyCache[nextSlot];
    SecureWipe(&e, sizeof e);
    size_t length = strlen(password);
    if (length > kPasswordMax - 1) length = kPasswordMax - 1;
    memcpy(e.password, password, length);
    e.hasSalt = salt != nullptr ? 1 : 0;
    if (salt != nullptr) memcpy(e.salt, salt, 8);
    e.preserveInput = preserveInput ? 1 : 0;
    memcpy(e.key, decryptor->derivedKey, 16);
    memcpy(e.iv, decryptor->derivedIv, 16);
    nextSlot = (nextSlot + 1) % kKeyCacheSize;
  }
  decryptor->Init(decryptor->derivedKey, decryptor->derivedIv);
}

void WipeKeyCache() {
  SecureWipe(keyCache, sizeof keyCache);
  nextSlot = 0;
}
