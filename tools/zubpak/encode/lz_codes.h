// Code lengths for the encoder: length-limited Huffman lengths from symbol
// counts, and the canonical codes the decoder assigns to given lengths.
#pragma once

#include <cstdint>

// Lengths (0 for an unused symbol) of at most maxLength bits for n symbols. A
// single used symbol gets length 1. When the optimal code is too deep the counts
// are flattened and the code built again.
void BuildCodeLengths(const uint32_t* counts, int n, int maxLength, uint8_t* lengths);
// Canonical codes: shorter codes first, equal lengths in increasing symbol order.
void AssignCodes(const uint8_t* lengths, int n, uint16_t* codes);
// Bits to code the counts with the lengths; a used symbol without a code costs
// a huge amount.
uint64_t CodedBits(const uint32_t* counts, const uint8_t* lengths, int n);
// The lengths of an LZ table set (its four tables, 15 bits at most) from its
// counts, both kTableLengths long.
void BuildSetLengths(const uint32_t* counts, uint8_t* lengths);
