// The name-field encoders. The compact encoder finds the cheapest operation
// sequence by dynamic programming from the end of the name: each position
// either takes one unit (1 or 2 bytes) or starts a run of 2 to 129 units (2
// bytes for a copy, 3 with a low-byte correction), and every operation costs
// two more flag bits.
#include "zubpak/format/name_encoding.h"

#include <cstring>

#include "platform/charset.h"

namespace {

// Operation codes of the compact encoding (the top two bits of a flag pair).
constexpr int kOpLow = 0;     // one unit with high byte 0
constexpr int kOpHigh = 1;    // one unit with the common high byte
constexpr int kOpWhole = 2;   // one unit, two bytes little-endian
constexpr int kOpRun = 3;     // a run from the narrow name
constexpr int kRunMin = 2;    // a run length byte L stands for L + 2 units
constexpr int kRunMax = 0x7F + kRunMin;
constexpr uint8_t kRunCorrected = 0x80;  // run length bit: a correction byte follows

// Cost in bits: data bytes plus the operation's two flag bits.
constexpr uint32_t kCostOneByte = 8 + 2;
constexpr uint32_t kCostTwoBytes = 16 + 2;
constexpr uint32_t kCostCopyRun = 16 + 2;
constexpr uint32_t kCostCorrectedRun = 24 + 2;

struct Step {
  uint8_t op = kOpLow;
  uint8_t length = 1;      // units this step outputs
  uint8_t correction = 0;  // corrected runs only
  bool corrected = false;
};

uint8_t CommonHighByte(const std::u16string& wide) {
  uint32_t counts[256] = {};
  for (char16_t u : wide)
    if (u >= 256) ++counts[u >> 8];
  int best = 0;
  for (int h = 1; h < 256; ++h)
    if (counts[h] > counts[best]) best = h;
  return uint8_t(best);
}

}  // namespace

std::vector<uint8_t> EncodeCompactName(const std::string& narrowOem, const std::u16string& wide) {
  const uint8_t* f = reinterpret_cast<const uint8_t*>(narrowOem.data());
  const size_t narrowLength = strnlen(narrowOem.data(), narrowOem.size());
  const size_t n = wide.size();
  const uint8_t high = CommonHighByte(wide);

  // cost[j]: bits needed for units j..n-1; step[j]: the first step taken there.
  std::vector<uint32_t> cost(n + 1, 0);
  std::vector<Step> step(n + 1);
  for (size_t j = n; j-- > 0;) {
    const char16_t u = wide[j];
    Step best;
    if (u < 256) {
      best.op = kOpLow;
      cost[j] = kCostOneByte + cost[j + 1];
    } else if ((u >> 8) == high) {
      best.op = kOpHigh;
      cost[j] = kCostOneByte + cost[j + 1];
    } else {
      best.op = kOpWhole;
      cost[j] = kCostTwoBytes + cost[j + 1];
    }
    // Copy runs: units equal to the narrow bytes at the same positions.
    for (size_t m = 1; m <= size_t(kRunMax) && j + m <= n && j + m <= narrowLength; ++m) {
      if (wide[j + m - 1] != f[j + m - 1]) break;
      if (m >= size_t(kRunMin) && kCostCopyRun + cost[j + m] < cost[j]) {
        cost[j] = kCostCopyRun + cost[j + m];
        best = Step{kOpRun, uint8_t(m), 0, false};
      }
    }
    // Corrected runs: units with the common high byte whose low bytes are the
    // narrow bytes plus one constant.
    if (j < narrowLength && (u >> 8) == high) {
      const uint8_t c = uint8_t(u - f[j]);
      for (size_t m = 1; m <= size_t(kRunMax) && j + m <= n && j + m <= narrowLength; ++m) {
        const char16_t v = wide[j + m - 1];
        if ((v >> 8) != high || uint8_t(v - f[j + m - 1]) != c) break;
        if (m >= size_t(kRunMin) && kCostCorrectedRun + cost[j + m] < cost[j]) {
          cost[j] = kCostCorrectedRun + cost[j + m];
          best = Step{kOpRun, uint8_t(m), c, true};
        }
      }
    }
    step[j] = best;
  }

  std::vector<uint8_t> out;
  out.push_back(high);
  size_t flagPos = 0;
  int ops = 0;
  for (size_t j = 0; j < n; j += step[j].length) {
    const Step& s = step[j];
    if (ops % 4 == 0) {  // the decoder loads a flag byte before every fourth operation
      flagPos = out.size();
      out.push_back(0);
    }
    out[flagPos] |= uint8_t(s.op << (6 - 2 * (ops % 4)));
    ++ops;
    const char16_t u = wide[j];
    switch (s.op) {
      case kOpLow:
      case kOpHigh:
        out.push_back(uint8_t(u));
        break;
      case kOpWhole:
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
        break;
      default:
        if (s.corrected) {
          out.push_back(uint8_t(kRunCorrected | (s.length - kRunMin)));
          out.push_back(s.correction);
        } else {
          out.push_back(uint8_t(s.length - kRunMin));
        }
        break;
    }
  }
  return out;
}

std::vector<uint8_t> BuildNameField(NameForm form, const std::string& narrowOem,
                                    const std::u16string& wide) {
  std::vector<uint8_t> field;
  if (form == NameForm::Utf8) {
    const std::string utf8 = U16ToUtf8(wide);
    field.assign(utf8.begin(), utf8.end());
    return field;
  }
  const size_t narrowLength = strnlen(narrowOem.data(), narrowOem.size());
  field.assign(narrowOem.begin(), narrowOem.begin() + ptrdiff_t(narrowLength));
  if (form == NameForm::Compact) {
    field.push_back(0);
    const std::vector<uint8_t> encoded = EncodeCompactName(narrowOem, wide);
    field.insert(field.end(), encoded.begin(), encoded.end());
  }
  return field;
}

bool NameFieldForPath(const std::string& utf8, std::vector<uint8_t>* field, bool* unicode) {
  bool ok = true;
  std::u16string wide = Utf8ToU16(utf8, &ok);
  if (!ok || utf8.find('\0') != std::string::npos) return false;
  for (char16_t& u : wide)
    if (u == u'/') u = u'\\';
  std::string narrow = utf8;
  bool ascii = true;
  for (char& c : narrow) {
    if (c == '/') c = '\\';
    if (uint8_t(c) >= 0x80) ascii = false;
  }
  if (ascii) {
    *field = BuildNameField(NameForm::Narrow, narrow, wide);
    *unicode = false;
    return true;
  }
  // One CP437 byte per code point at most, so the UTF-8 length bounds it.
  std::vector<char> oem(narrow.size() + 1);
  AnsiToOem(narrow.c_str(), oem.data(), int(oem.size()));
  *field = BuildNameField(NameForm::Compact, std::string(oem.data()), wide);
  *unicode = true;
  return true;
}

std::u16string Utf8ToU16(const std::string& utf8, bool* ok) {
  std::u16string out;
  *ok = false;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const size_t size = utf8.size();
  size_t i = 0;
  while (i < size) {
    uint32_t b = s[i++];
    uint32_t cp;
    int more;
    uint32_t min;  // the smallest code point the sequence length may carry
    if (b < 0x80) cp = b, more = 0, min = 0;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, more = 1, min = 0x80;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, more = 2, min = 0x800;
    else if ((b & 0xF8) == 0xF0) cp = b & 0x07, more = 3, min = 0x10000;
    else return out;
    for (int k = 0; k < more; ++k) {
      if (i >= size || (s[i] & 0xC0) != 0x80) return out;
      cp = cp << 6 | (s[i++] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return out;
    if (cp < 0x10000) {
      out.push_back(char16_t(cp));
    } else {
      out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
  }
  *ok = true;
  return out;
}

std::string U16ToUtf8(const std::u16string& wide) {
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | cp >> 6));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | cp >> 12));
      out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | cp >> 18));
      out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}
