// Huffman lengths by the two-queue method over sorted counts, limited in depth
// by flattening the counts until the code fits.
#include "zubpak/encode/lz_codes.h"

#include <algorithm>
#include <vector>

#include "decode/lz_tables.h"

namespace {

// Optimal lengths (unlimited) of the used symbols; returns the deepest length.
int HuffmanLengths(const std::vector<std::pair<uint32_t, int>>& used, std::vector<int>* depth) {
  size_t n = used.size();
  // Nodes 0..n-1 are leaves (sorted by count), n.. are internal.
  std::vector<uint64_t> weight(2 * n);
  std::vector<int> parent(2 * n, -1);
  for (size_t i = 0; i < n; ++i) weight[i] = used[i].first;
  size_t leaf = 0, inner = n, next = n;
  // Leaves are sorted and internal nodes arise in non-decreasing weight, so the two lightest are
  // at the queue heads; a tie, or an empty internal queue, takes a leaf.
  auto take = [&]() -> size_t {
    if (leaf < n && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  for (size_t k = 0; k + 1 < n; ++k) {
    size_t a = take(), b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = int(next);
    ++next;
  }
  depth->assign(n, 0);
  int deepest = 0;
  std::vector<int> nodeDepth(2 * n, 0);
  // Each internal node's index is above its children's, so walking down from the root at next - 1
  // (depth 0) finds each parent's depth already set.
  for (size_t i = next - 1; i-- > 0;) nodeDepth[i] = nodeDepth[size_t(parent[i])] + 1;
  for (size_t i = 0; i < n; ++i) {
    (*depth)[i] = nodeDepth[i];
    deepest = std::max(deepest, nodeDepth[i]);
  }
  return deepest;
}

}  // namespace

void BuildCodeLengths(const uint32_t* counts, int n, int maxLength, uint8_t* lengths) {
  std::vector<std::pair<uint32_t, int>> used;
  for (int i = 0; i < n; ++i) {
    lengths[i] = 0;
    if (counts[i] != 0) used.push_back({counts[i], i});
  }
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0].second] = 1;
    return;
  }
  std::sort(used.begin(), used.end());
  std::vector<int> depth;
  while (HuffmanLengths(used, &depth) > maxLength) {
    // Halving with the low bit set keeps every count nonzero, so each used symbol keeps a code,
    // and narrows the spread until the tree fits; sorting again keeps the leaf queue ordered.
    for (auto& u : used) u.first = (u.first >> 1) | 1;
    std::sort(used.begin(), used.end());
  }
  for (size_t i = 0; i < used.size(); ++i) lengths[used[i].second] = uint8_t(depth[i]);
}

void AssignCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  uint32_t count[16] = {}, next[16] = {};
  for (int i = 0; i < n; ++i) ++count[lengths[i] & 15];
  count[0] = 0;
  uint32_t code = 0;
  for (int l = 1; l < 16; ++l) {
    // Unused symbols take no code space. With lengths 2, 1, 3, 3 the first codes are 0, 2 and 6
    // for lengths 1 to 3, so the symbols get 10, 0, 110 and 111.
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  for (int i = 0; i < n; ++i) codes[i] = lengths[i] != 0 ? uint16_t(next[lengths[i]]++) : 0;
}

uint64_t CodedBits(const uint32_t* counts, const uint8_t* lengths, int n) {
  uint64_t bits = 0;
  for (int i = 0; i < n; ++i)
    if (counts[i] != 0) bits += lengths[i] != 0 ? uint64_t(counts[i]) * lengths[i] : (uint64_t(1) << 40);
  return bits;
}

void BuildSetLengths(const uint32_t* counts, uint8_t* lengths) {
  BuildCodeLengths(counts + kMainOffset, kMainSymbols, 15, lengths + kMainOffset);
  BuildCodeLengths(counts + kDistanceOffset, kDistanceSymbols, 15, lengths + kDistanceOffset);
  BuildCodeLengths(counts + kLowDistanceOffset, kLowDistanceSymbols, 15, lengths + kLowDistanceOffset);
  BuildCodeLengths(counts + kRepeatOffset, kRepeatSymbols, 15, lengths + kRepeatOffset);
}
