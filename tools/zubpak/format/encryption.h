// zubpak's side of encryption: the password (from --password, a file or the
// terminal, held only in fixed buffers that are wiped; the prompts are the
// program's, in cli/password_prompt.h), encrypted entry data
// (flag 0x0004 with an 8-byte salt, padded to whole 16-byte units) and
// encrypted headers (every header after the main block: its own salt, then the
// header padded to whole units), with the keys the module derives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/aes.h"
#include "crypto/key_derivation.h"

struct EntryHeaderSpec;

// The encryption version written into the main header of an archive with
// encrypted headers: 36 keys its headers with preserveInput.
constexpr uint8_t kHeaderEncryptVersion = 36;

class ZubpakCipher {
 public:
  ZubpakCipher() = default;
  ~ZubpakCipher();
  ZubpakCipher(const ZubpakCipher&) = delete;
  ZubpakCipher& operator=(const ZubpakCipher&) = delete;

  bool EncryptsData() const { return password[0] != 0; }
  bool EncryptsHeaders() const { return headers && password[0] != 0; }

  // Eight random bytes: from the system, or from the seeded sequence while
  // SeedSalts is in force.
  static void NewSalt(uint8_t salt[8]);
  // Salts from a fixed sequence, so that an archive (and any failure it
  // causes) can be made again from its seed; 0 returns to the system's random
  // bytes. The program never calls it: what it writes is always salted from
  // the system.
  static void SeedSalts(uint64_t seed);
  static uint64_t PaddedSize(uint64_t n) { return (n + 15) & ~uint64_t(15); }

  // With encrypted headers: the salt followed by the header encrypted and
  // padded to whole units (a header rewritten in place later keeps its salt
  // and so its size); otherwise the header as it is.
  std::vector<uint8_t> SealHeader(const std::vector<uint8_t>& header, const uint8_t salt[8]) const;

  // Marks an entry encrypted with a fresh salt and starts its data cipher.
  // The caller sets the packed size to PaddedSize of the data.
  void BeginEntry(EntryHeaderSpec* spec);
  // Appends the encrypted form of the data in whole units; up to 15 bytes wait
  // for the next call.
  void EncryptData(const uint8_t* data, size_t n, std::vector<uint8_t>* out);
  // Pads what waits with zeros and appends its unit.
  void FinishData(std::vector<uint8_t>* out);

  char password[kPasswordMax] = {};
  bool headers = false;  // --encrypt-headers

 private:
  AesEncryptor data_;
  uint8_t carry_[16] = {};
  size_t carryCount_ = 0;
};

// The key and IV the module derives, loaded into an encryptor.
void InitEncryptor(AesEncryptor* encryptor, const char* password, const uint8_t* salt, bool preserveInput);

// A header as written: as it is, or, when the cipher encrypts headers, with its
// own salt and encrypted in whole units. A header rewritten in place passes the
// salt it was first written with, which keeps its size; null draws a new one.
std::vector<uint8_t> SealedHeader(const ZubpakCipher* cipher, const std::vector<uint8_t>& header,
                                  const uint8_t* salt = nullptr);
