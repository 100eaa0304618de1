// Cryptography against OpenSSL in one run: AES-128-CBC decryption (the AES
// instructions and the table path), SHA-1 fed in the short pieces the key
// derivation uses, and one whole key derivation against the same 0x40000-round
// loop written with OpenSSL's SHA-1. Each measurement runs several rounds,
// alternating with its peer; medians are reported with the ratios. Without
// OpenSSL only our columns are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "platform/cpu_features.h"
#include "crypto/aes.h"
#include "crypto/key_derivation.h"
#include "crypto/sha1.h"

#ifdef ZUB_HAVE_OPENSSL
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>
#endif

namespace {

constexpr size_t kAesBytes = 64 << 20;
constexpr int32_t kPiece = 65536;  // what the packed-data stream decrypts per read
constexpr size_t kShaBytes = 32 << 20;
constexpr int kRounds = 5;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Time(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Medians of several alternating rounds of each contender.
std::vector<double> Race(const std::vector<std::function<void()>>& contenders) {
  std::vector<std::vector<double>> times(contenders.size());
  for (int round = 0; round < kRounds; ++round)
    for (size_t i = 0; i < contenders.size(); ++i) times[i].push_back(Time(contenders[i]));
  std::vector<double> medians;
  for (auto& t : times) medians.push_back(Median(t));
  return medians;
}

uint8_t sink = 0;  // keeps results alive

// The derivation's data: an 8-character password in UTF-16 and an 8-byte salt.
const char kPassword[] = "benchpwd";
const uint8_t kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

#ifdef ZUB_HAVE_OPENSSL
// The derivation loop with OpenSSL's SHA-1 through EVP: same data, same rounds,
// a copy finalised every 16384 rounds for the IV.
void OpenSslDerivation(bool lowLevel) {
  uint8_t data[24];
  for (int i = 0; i < 8; ++i) {
    data[2 * i] = uint8_t(kPassword[i]);
    data[2 * i + 1] = 0;
  }
  memcpy(data + 16, kSalt, 8);
  uint8_t iv[16], digest[20];
  if (lowLevel) {
    SHA_CTX c;
    SHA1_Init(&c);
    for (uint32_t i = 0; i < kKdfRounds; ++i) {
      SHA1_Update(&c, data, sizeof data);
      uint8_t round[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
      SHA1_Update(&c, round, 3);
      if (i % (kKdfRounds / 16) == 0) {
        SHA_CTX copy = c;
        SHA1_Final(digest, &copy);
        iv[i / (kKdfRounds / 16)] = digest[19];
      }
    }
    SHA1_Final(digest, &c);
  } else {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, EVP_sha1(), nullptr);
    for (uint32_t i = 0; i < kKdfRounds; ++i) {
      EVP_DigestUpdate(c, data, sizeof data);
      uint8_t round[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
      EVP_DigestUpdate(c, round, 3);
      if (i % (kKdfRounds / 16) == 0) {
        EVP_MD_CTX_copy_ex(copy, c);
        unsigned n = 0;
        EVP_DigestFinal_ex(copy, digest, &n);
        iv[i / (kKdfRounds / 16)] = digest[19];
      }
    }
    unsigned n = 0;
    EVP_DigestFinal_ex(c, digest, &n);
    EVP_MD_CTX_free(copy);
    EVP_MD_CTX_free(c);
  }
  sink ^= digest[0] ^ iv[15];
}
#endif

void PrintRow(const char* label, double ours, double peer, bool havePeer, const char* unit) {
  if (havePeer) printf("%-44s %12.1f %12.1f %8.2f  %s\n", label, ours, peer, ours / peer, unit);
  else printf("%-44s %12.1f %12s %8s  %s\n", label, ours, "-", "-", unit);
}

}  // namespace

int main() {
#ifdef ZUB_HAVE_OPENSSL
  const bool havePeer = true;
#else
  const bool havePeer = false;
#endif
  std::mt19937 random(7);
  std::vector<uint8_t> cipher(kAesBytes);
  for (auto& b : cipher) b = uint8_t(random() >> 13);
  uint8_t key[16], iv[16];
  for (auto& b : key) b = uint8_t(random());
  for (auto& b : iv) b = uint8_t(random());
  std::vector<uint8_t> work(kAesBytes);

  auto ours = [&](bool tables) {
    return [&, tables] {
      SetPortableCodeOnly(tables);
      memcpy(work.data(), cipher.data(), kAesBytes);
      AesDecryptor d;
      d.Init(key, iv);
      for (size_t at = 0; at < kAesBytes; at += kPiece) d.DecryptCbc(work.data() + at, kPiece);
      sink ^= work[kAesBytes - 1];
      SetPortableCodeOnly(false);
    };
  };
  std::function<void()> peer = [&] {
    memcpy(work.data(), cipher.data(), kAesBytes);
#ifdef ZUB_HAVE_OPENSSL
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(c, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(c, 0);
    int n = 0;
    for (size_t at = 0; at < kAesBytes; at += kPiece)
      EVP_DecryptUpdate(c, work.data() + at, &n, work.data() + at, kPiece);
    EVP_CIPHER_CTX_free(c);
#endif
    sink ^= work[kAesBytes - 1];
  };
  // The copy into the work buffer is the same for all three and is timed alone
  // to be taken out.
  std::function<void()> copyOnly = [&] {
    memcpy(work.data(), cipher.data(), kAesBytes);
    sink ^= work[7];
  };
  std::vector<double> aes = Race({ours(false), ours(true), peer, copyOnly});
  const double mb = double(kAesBytes) / 1e6;
  auto rate = [&](double seconds) { return mb / std::max(seconds - aes[3], 1e-9); };

  printf("%-44s %12s %12s %8s\n", "", "ours", "OpenSSL", "ratio");
  PrintRow(AesHasInstructions() ? "AES-128-CBC decryption, AES instructions" : "AES-128-CBC decryption (no AES-NI here)",
           rate(aes[0]), rate(aes[2]), havePeer, "MB/s");
  PrintRow("AES-128-CBC decryption, tables", rate(aes[1]), rate(aes[2]), havePeer, "MB/s");

  // SHA-1 on the derivation's pieces: 16 bytes of password, then 3 of counter.
  std::vector<uint8_t> text(kShaBytes);
  for (auto& b : text) b = uint8_t(random() >> 11);
  auto sha = [&](bool portable) {
    return [&, portable] {
      SetPortableCodeOnly(portable);
      Sha1Context c;
      Sha1Init(&c);
      for (size_t at = 0; at + 19 <= kShaBytes; at += 19) {
        Sha1Update(&c, text.data() + at, 16, true);
        Sha1Update(&c, text.data() + at + 16, 3, true);
      }
      uint32_t d[5];
      Sha1Final(&c, d, true);
      sink ^= uint8_t(d[0]);
      SetPortableCodeOnly(false);
    };
  };
  std::function<void()> shaPeer = [&] {
#ifdef ZUB_HAVE_OPENSSL
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, EVP_sha1(), nullptr);
    for (size_t at = 0; at + 19 <= kShaBytes; at += 19) {
      EVP_DigestUpdate(c, text.data() + at, 16);
      EVP_DigestUpdate(c, text.data() + at + 16, 3);
    }
    uint8_t d[20];
    unsigned n = 0;
    EVP_DigestFinal_ex(c, d, &n);
    EVP_MD_CTX_free(c);
    sink ^= d[0];
#endif
  };
  std::vector<double> s = Race({sha(false), sha(true), shaPeer});
  const double shaMb = double(kShaBytes) / 1e6;
  PrintRow("SHA-1, 16 + 3 byte updates, SHA instructions", shaMb / s[0], shaMb / s[2], havePeer, "MB/s");
  PrintRow("SHA-1, 16 + 3 byte updates, portable", shaMb / s[1], shaMb / s[2], havePeer, "MB/s");

  // One derivation (8-character password, salted): ours with the cache wiped
  // each time, against the same loop over OpenSSL's SHA-1.
  auto derive = [](bool portable, bool preserve) {
    return [portable, preserve] {
      SetPortableCodeOnly(portable);
      WipeKeyCache();
      AesDecryptor d;
      DeriveKey(&d, kPassword, kSalt, preserve, false);
      sink ^= d.derivedKey[0];
      SetPortableCodeOnly(false);
    };
  };
  std::function<void()> evpLoop = [] {
#ifdef ZUB_HAVE_OPENSSL
    OpenSslDerivation(false);
#endif
  };
  std::function<void()> shaLoop = [] {
#ifdef ZUB_HAVE_OPENSSL
    OpenSslDerivation(true);
#endif
  };
  std::vector<double> k = Race({derive(false, false), derive(false, true), derive(true, false), evpLoop, shaLoop});
  printf("%-44s %12s %12s %8s\n", "one key derivation (0x40000 rounds)", "ours", "OpenSSL", "ratio");
  PrintRow("  SHA instructions vs EVP loop", k[0] * 1e3, k[3] * 1e3, havePeer, "ms");
  PrintRow("  SHA instructions, preserveInput vs EVP loop", k[1] * 1e3, k[3] * 1e3, havePeer, "ms");
  PrintRow("  portable vs EVP loop", k[2] * 1e3, k[3] * 1e3, havePeer, "ms");
  PrintRow("  SHA instructions vs SHA1_Update loop", k[0] * 1e3, k[4] * 1e3, havePeer, "ms");
  return sink == 0 && kRounds == 0 ? 1 : 0;  // sink keeps the work from being optimised away
}
