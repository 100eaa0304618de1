// The questions the extraction and the reader ask, with the answer rules shared
// by every front end; the front end only shows the dialogs.
#pragma once

#include <cstdint>

#include "platform/base.h"

constexpr int kPasswordSize = 128;  // password buffers, terminator included
enum PasswordKind : int { kEntryPassword = 1, kHeaderPassword = 2 };

// PasswordHolder: the password of one run, where the reader and the extraction
// get it. It is given at the start (zubpak's --password) or asked once through
// the front end's password dialog, then reused for every later question; it is
// wiped when the holder goes or Wipe() is called.
class PasswordHolder {
 public:
  PasswordHolder() = default;
  ~PasswordHolder() { Wipe(); }
  PasswordHolder(const PasswordHolder&) = delete;
  PasswordHolder& operator=(const PasswordHolder&) = delete;

  void Set(const char* password) { CopyText(text_, password, sizeof text_); }
  // The password for an encrypted entry or the encrypted headers of name, asked
  // for when none is known yet. False (the run cancelled, out empty) when the
  // user gives none.
  bool Get(PasswordKind kind, const char* name, char* out, int size);
  // The password known so far, without asking; empty when there is none.
  const char* Known() const { return text_; }
  void Wipe() { SecureWipe(text_, sizeof text_); }

 private:
  char text_[kPasswordSize] = {};
};
// True when the user confirmed; name (modified in place) holds the volume to use.
bool AskNextVolume(char* name, int size);
// Stores "Y", "N", "R" (name changed) or "C" into *answer, or leaves it unchanged.
void AskReplace(char* answer, char* name, int nameSize, uint32_t newSize, uint32_t newDosTime);
