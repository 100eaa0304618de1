// Forward transforms of the standard filters: what zubpak applies to a block
// before compression so that the decoder's routine gives the original back.
// Each works on one block exactly as the decoder will see it; filePos is the
// block's position in the entry (the decoder's R6), and the other parameters
// are the registers the block's record sends.
//
// The code filters work in place and keep the size. The data filters return
// the filter's input (for CaseRestore longer than the block). A block at or
// above a filter's size limit is returned unchanged, as the decoder leaves the
// code filters' blocks (a record for such a block is pointless).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kCodeFilterLimit = 0x3C000;  // X86Call, X86CallJump, ItaniumBranch: blocks below this
constexpr size_t kDataFilterLimit = 0x1E000;  // the others: inputs below this

// Call (and with jumps, jump) addresses made absolute. false, with the block
// unchanged, when an address has no form the decoder maps back (only blocks
// beyond 2 GB into an entry): such a block must go unfiltered.
bool X86Forward(uint8_t* block, size_t size, uint32_t filePos, bool jumps);
void ItaniumForward(uint8_t* block, size_t size, uint32_t filePos);

// Each channel (every channels-th byte) as differences from its previous byte.
std::vector<uint8_t> DeltaForward(const uint8_t* block, size_t size, uint32_t channels);
// rowWidth is the register R0: the row's width in bytes plus 3; the width must
// be a positive multiple of 3. firstRed is R1. Empty for an unusable width.
std::vector<uint8_t> PixelForward(const uint8_t* block, size_t size, uint32_t rowWidth, uint32_t firstRed);
std::vector<uint8_t> AudioForward(const uint8_t* block, size_t size, uint32_t channels);
// Upper-case letters and the byte 2 escaped behind the byte 2. Empty when the
// escaped block would reach the size limit: such a block must go unfiltered.
std::vector<uint8_t> CaseForward(const uint8_t* block, size_t size);
