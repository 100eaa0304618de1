// SHA-1 as the archive's key derivation needs it. One behaviour departs from a
// textbook SHA-1 and derived keys depend on it: without preserveInput, a
// 64-byte block compressed straight from the caller's data is rewritten in
// place (it holds the message words W[64..79], little-endian, afterwards).
// With preserveInput every block is compressed in the context's own workspace and
// the caller's bytes never change. The digest is the same either way.
#pragma once

#include <cstdint>

struct Sha1Context {
  uint32_t state[5];
  uint32_t countLow;   // bits hashed, low word
  uint32_t countHigh;  // bits hashed, high word
  uint8_t buffer[64];  // the incomplete block
  uint8_t workspace[64];  // the working area of preserveInput transforms
};

void Sha1Init(Sha1Context* context);
void Sha1Update(Sha1Context* context, uint8_t* data, uint32_t count, bool preserveInput);
// Digest words h0..h4 (the textbook digest is them written most significant
// byte first); the context is wiped.
void Sha1Final(Sha1Context* context, uint32_t digest[5], bool preserveInput);
// Compresses one block. Without preserveInput the block is the working area.
void Sha1Transform(Sha1Context* context, uint8_t block[64], bool preserveInput);

