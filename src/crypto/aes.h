// AES-128 (FIPS-197) in CBC mode. The decryptor reads encrypted headers and
// entry data: in place, in whole 16-byte blocks, the chain carrying over from
// one call to the next so a long ciphertext may come in pieces. The encryptor
// (used by the archiver only) shares the S-box and the key expansion.
//
// Two paths give identical results: tables (one look-up per byte per round)
// and, on x86 processors that have them, the AES instructions, chosen at run
// time.
#pragma once

#include <cstdint>

class AesDecryptor {
 public:
  AesDecryptor();  // builds the process-wide tables on first use
  ~AesDecryptor() { Wipe(); }
  AesDecryptor(const AesDecryptor&) = delete;
  AesDecryptor& operator=(const AesDecryptor&) = delete;

  // Expands the key for the equivalent inverse cipher and sets the chain to iv.
  void Init(const uint8_t key[16], const uint8_t iv[16]);
  // Decrypts floor(length / 16) blocks in place and returns their byte count;
  // bytes past the last whole block are left alone. An absent buffer or a
  // length <= 0 returns 0 and leaves the chain as it was.
  int32_t DecryptCbc(uint8_t* buffer, int32_t length);
  // Zeroes every field: keys, chain and round keys.
  void Wipe();

  uint8_t chain[16];          // the previous ciphertext block (the IV at first)
  uint8_t roundKeys[11][16];  // keys 1..9 with InvMixColumns applied
  uint8_t derivedKey[16];     // written by the key derivation before Init
  uint8_t derivedIv[16];
};

class AesEncryptor {
 public:
  AesEncryptor();
  ~AesEncryptor() { Wipe(); }
  AesEncryptor(const AesEncryptor&) = delete;
  AesEncryptor& operator=(const AesEncryptor&) = delete;

  void Init(const uint8_t key[16], const uint8_t iv[16]);
  // Encrypts floor(length / 16) blocks in place; returns their byte count.
  int32_t EncryptCbc(uint8_t* buffer, int32_t length);
  void Wipe();

  uint8_t chain[16];
  uint8_t roundKeys[11][16];
};

// True when the AES instructions are used (for the benchmark's labels).
bool AesHasInstructions();
