// The key and IV of encrypted headers and data: 0x40000 rounds of SHA-1 over
// the password's UTF-16 bytes (and the optional 8-byte salt) and the round
// number. A four-entry cache, replaced round robin, spares the repeated
// derivations of a multi-entry archive.
#pragma once

#include <cstdint>

class AesDecryptor;

constexpr int kPasswordMax = 128;      // bytes of a password, terminator included
constexpr uint32_t kKdfRounds = 0x40000;
constexpr int kKeyCacheSize = 4;

// Writes the derived key and IV into the decryptor and initialises it. Nothing
// happens for an empty password or with skip. salt: 8 bytes or null.
// preserveInput: the data version is 36 or more (see crypto/sha1.h).
void DeriveKey(AesDecryptor* decryptor, const char* password, const uint8_t* salt, bool preserveInput,
               bool skip);
// The same derivation without the cache: nothing shared, so it may run on
// several threads at once (an archiver deriving each entry's key).
void ComputeKey(const char* password, const uint8_t* salt, bool preserveInput, uint8_t key[16], uint8_t iv[16]);
// Zeroes the cache (passwords, keys, IVs) and restarts its round robin. Called
// when the last user of the derived keys goes away.
void WipeKeyCache();

// For tests: how many derivations ran without a cache hit since start.
extern uint32_t keyDerivationCount;
