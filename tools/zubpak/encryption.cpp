// zubpak's encryption: derivation through the module's own DeriveKey (so the
// writer and the reader cannot disagree on keys), CBC encryption with the
// module's tables, and password input that never echoes or lingers.
#include "zubpak/encryption.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/base.h"
#include "ui/terminal_front_end.h"
#include "zubpak/format_writer.h"

void InitEncryptor(AesEncryptor* encryptor, const char* password, const uint8_t* salt, bool preserveInput) {
  AesDecryptor derived;  // wipes itself
  // The key and IV come from the same derivation the reader runs, taken from the decryptor's
  // fields before it is wiped at scope end.
  DeriveKey(&derived, password, salt, preserveInput, false);
  encryptor->Init(derived.derivedKey, derived.derivedIv);
}

ZubpakCipher::~ZubpakCipher() {
  // The password and any plaintext still waiting for a whole unit are wiped when the cipher goes
  // away.
  SecureWipe(password, sizeof password);
  SecureWipe(carry_, sizeof carry_);
}

void ZubpakCipher::NewSalt(uint8_t salt[8]) {
  size_t got = 0;
  while (got < 8) {
    // getrandom may return fewer bytes than asked; the loop retries after signals and stops on any
    // other error or on a zero return.
    ssize_t r = getrandom(salt + got, 8 - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  if (got < 8) {  // no random source: still distinct salts within one run
    // The fallback counter is seeded once per process from the process id and stepped on every
    // call, so salts within a run differ.
    static uint64_t counter = 0x9E3779B97F4A7C15ull ^ uint64_t(getpid());
    counter = counter * 6364136223846793005ull + 1442695040888963407ull;
    for (int i = 0; i < 8; ++i) salt[i] = uint8_t(counter >> (8 * i));
  }
}

std::vector<uint8_t> ZubpakCipher::SealHeader(const std::vector<uint8_t>& header, const uint8_t salt[8]) const {
  // Without header encryption the header passes through unchanged and no salt is written.
  if (!EncryptsHeaders()) return header;
  std::vector<uint8_t> out(salt, salt + 8);
  out.insert(out.end(), header.begin(), header.end());
  // Zeros fill the header to whole 16-byte units: a 20-byte header becomes 8 salt bytes plus 32,
  // 40 in all.
  out.resize(8 + size_t(PaddedSize(header.size())), 0);
  AesEncryptor e;
  InitEncryptor(&e, password, salt, kHeaderEncryptVersion >= 36);
  // Only the bytes after the salt are encrypted; the reader needs the salt in the clear to derive
  // the key.
  e.EncryptCbc(out.data() + 8, int32_t(out.size() - 8));
  return out;
}

void ZubpakCipher::BeginEntry(EntryHeaderSpec* spec) {
  spec->flags |= kEntryEncrypted;
  spec->hasSalt = true;
  NewSalt(spec->salt);
  // The key derivation mode follows the entry's minVersion, so the caller must set the version
  // before BeginEntry.
  InitEncryptor(&data_, password, spec->salt, spec->minVersion >= 36);
  carryCount_ = 0;
}

void ZubpakCipher::EncryptData(const uint8_t* data, size_t n, std::vector<uint8_t>* out) {
  if (n == 0) return;
  size_t start = out->size();
  if (carryCount_ > 0) {
    // Bytes first complete a waiting partial unit: with 10 waiting and 3 given, 3 are taken, 13
    // wait and nothing is written.
    size_t take = 16 - carryCount_ < n ? 16 - carryCount_ : n;
    memcpy(carry_ + carryCount_, data, take);
    carryCount_ += take;
    data += take;
    n -= take;
    if (carryCount_ < 16) return;
    out->insert(out->end(), carry_, carry_ + 16);
    carryCount_ = 0;
  }
  // Only whole units go out now: of 37 bytes, 32 are appended and 5 wait in carry_.
  size_t whole = n & ~size_t(15);
  out->insert(out->end(), data, data + whole);
  memcpy(carry_, data + whole, n - whole);
  carryCount_ = n - whole;
  // Everything appended by this call, including a completed carry unit, is encrypted in place.
  size_t length = out->size() - start;
  // EncryptCbc takes an int32_t length, so the data goes in 2^30-byte pieces; that size is a
  // multiple of 16, so every piece stays whole units.
  for (size_t at = 0; at < length; at += 0x40000000)
    data_.EncryptCbc(out->data() + start + at, int32_t(length - at < 0x40000000 ? length - at : 0x40000000));
}

void ZubpakCipher::FinishData(std::vector<uint8_t>* out) {
  if (carryCount_ == 0) return;
  // The waiting bytes are padded with zeros to one full unit, which is why the packed size must be
  // PaddedSize of the data.
  memset(carry_ + carryCount_, 0, 16 - carryCount_);
  size_t start = out->size();
  out->insert(out->end(), carry_, carry_ + 16);
  data_.EncryptCbc(out->data() + start, 16);
  SecureWipe(carry_, sizeof carry_);
  carryCount_ = 0;
}

bool ReadPasswordFromTerminal(const char* prompt, char* out, int size, const char* name) {
  termios saved;
  bool restore = false;
  // When standard input is a terminal, echo is turned off with ECHONL kept so the newline still
  // shows; the saved settings are restored only if the change succeeded.
  if (tcgetattr(0, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    restore = tcsetattr(0, TCSANOW, &quiet) == 0;
  }
  fputs(prompt, stderr);
  fflush(stderr);
  if (name != nullptr) {
    // The name goes through WriteSafe on descriptor 2, after stderr is flushed so the prompt
    // appears before it.
    WriteSafe(2, name);
    fputs(": ", stderr);
    fflush(stderr);
  }
  int n = 0;
  bool ok = true, tooLong = false;
  for (;;) {
    char c;
    ssize_t r = read(0, &c, 1);
    // An interrupted read ends input as a failure instead of retrying.
    if (r < 0 && errno == EINTR) {
      ok = false;
      break;
    }
    // At end of input, a password typed without a newline is still accepted if it is not empty.
    if (r <= 0) {
      ok = n > 0;
      break;
    }
    if (c == '\n') break;
    // Bytes past size - 1 are dropped but reading goes on to the newline, so the rest of the line
    // is consumed before the password is rejected.
    if (n < size - 1) out[n++] = c;
    else tooLong = true;
    c = 0;
  }
  out[n] = 0;
  // A trailing carriage return from a CRLF line ending is removed.
  if (n > 0 && out[n - 1] == '\r') out[--n] = 0;
  if (restore) tcsetattr(0, TCSANOW, &saved);
  // On failure no newline was read, so one is printed to keep later output on its own line.
  if (!ok) fputs("\n", stderr);
  if (tooLong) {
    fprintf(stderr, "zubpak: a password has at most %d bytes\n", size - 1);
    ok = false;
  }
  if (!ok || n == 0) {
    // The whole buffer is wiped on any failure, including the partial input of an over-long
    // password.
    SecureWipe(out, size_t(size));
    return false;
  }
  return true;
}

bool ReadPasswordFile(const char* path, char* out, int size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "zubpak: cannot open the password file %s: %s\n", path, strerror(errno));
    return false;
  }
  // The buffer holds more than the longest accepted password, so an over-long first line is still
  // detected.
  char buffer[kPasswordMax + 2];
  size_t n = 0;
  while (n < sizeof buffer) {
    ssize_t r = read(fd, buffer + n, sizeof buffer - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += size_t(r);
  }
  close(fd);
  size_t end = 0;
  while (end < n && buffer[end] != '\n') ++end;
  if (end > 0 && buffer[end - 1] == '\r') --end;
  bool ok = true;
  if (end == 0) {
    fprintf(stderr, "zubpak: the password file %s holds no password on its first line\n", path);
    ok = false;
  } else if (end > size_t(size - 1)) {
    fprintf(stderr, "zubpak: a password has at most %d bytes\n", size - 1);
    ok = false;
  } else {
    memcpy(out, buffer, end);
    out[end] = 0;
  }
  // The local copy is wiped on every path, the ones that fail included.
  SecureWipe(buffer, sizeof buffer);
  return ok;
}
