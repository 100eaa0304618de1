// Comment blocks.
#include "zubpak/format/comment_writer.h"

#include "archive/comment.h"
#include "platform/crc32.h"
#include "zubpak/encode/lz_compressor.h"
#include "zubpak/format/name_encoding.h"

namespace {

// UTF-8 to UTF-16 little-endian bytes; false on invalid input.
bool Utf8ToUtf16Bytes(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
  // The smallest code point each sequence length may hold, so overlong forms fail: C0 80 decodes
  // to 0, below 0x80.
  static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  auto put = [out](uint32_t u) {
    out->push_back(uint8_t(u));
    out->push_back(uint8_t(u >> 8));
  };
  for (size_t i = 0; i < in.size();) {
    uint32_t c = in[i];
    // The lead byte gives the count of continuation bytes: 0 to 3, or -1 for a byte that cannot
    // start a sequence.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // A sequence cut off by the end of the input is rejected.
    if (extra < 0 || in.size() - i <= size_t(extra)) return false;
    if (extra > 0) {
      // The lead byte keeps only its payload bits: 0x1F for two-byte sequences, 0x0F for three,
      // 0x07 for four.
      c &= 0x3Fu >> extra;
      for (int k = 1; k <= extra; ++k) {
        uint8_t b = in[i + size_t(k)];
        if ((b & 0xC0) != 0x80) return false;
        c = (c << 6) | (b & 0x3F);
      }
      // Surrogate code points and values above 0x10FFFF are rejected as well as overlong forms.
      if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    }
    i += size_t(extra) + 1;
    // Code points above the BMP become a surrogate pair: U+1F600 gives 0xF600 after subtracting,
    // so 0xD83D then 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      put(0xD800 + (c >> 10));
      put(0xDC00 + (c & 0x3FF));
    } else {
      put(c);
    }
  }
  return true;
}

}  // namespace

bool BuildCommentBlock(const std::vector<uint8_t>& text, const CommentForm& form, MemoryEntry* out) {
  std::vector<uint8_t> data;
  if (form.utf16) {
    if (!Utf8ToUtf16Bytes(text, &data)) return false;
  } else {
    data = text;
  }
  // The limit is checked after conversion, so ASCII text takes twice its size in the UTF-16 form.
  if (data.size() > kServiceDataMax) return false;
  *out = StoredServiceBlock("CMT", data, form.utf16 ? 0x01 : 0);
  if (form.level > 0 && !data.empty()) {
    LzCompressor compressor(form.level);
    std::vector<uint8_t> packed = compressor.Compress(data.data(), data.size(), false);
    // Packed bytes replace the stored ones only when strictly smaller; the unpacked size and CRC
    // stay those of the data.
    if (packed.size() < data.size()) {
      out->packed = packed;
      out->header.packedSize = packed.size();
      out->header.minVersion = 29;
      // The method is 0x30 plus the level, so level 3 gives 0x33.
      out->header.method = uint8_t(0x30 + form.level);
    }
  }
  return true;
}
