// The message catalogue: finding the block in the module's file, unescaping it
// once, and looking entries up by their CRC keys. The text is kept as loaded
// (lines separated by 0x0C bytes) and walked on every lookup: a block is at most
// 64 KiB and texts are looked up a few dozen times per run.
#include "ui/catalogue.h"

#include <cstdlib>
#include <cstring>

#include "platform/base.h"
#include "platform/crc32.h"
#include "fs/file_ops.h"
#include "fs/paths.h"
#include "platform/disk_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr char kSeparator = 0x0C;
constexpr int kSearchWindow = 8192;
constexpr int kSearchWindows = 64;
constexpr int kSearchOverlap = 16;

// Everything after the first two bytes of the block start and of the archive
// marker, masked: the module must not hold either in one piece, or a search
// over its own file would find the module instead of what follows it.
constexpr uint8_t kMask = 0xA5;
const uint8_t kMaskedStartTail[11] = {'*' ^ kMask, 'm' ^ kMask, 'e' ^ kMask, 's' ^ kMask,
                                      's' ^ kMask, 'a' ^ kMask, 'g' ^ kMask, 'e' ^ kMask,
                                      's' ^ kMask, '*' ^ kMask, '*' ^ kMask};
const uint8_t kMaskedMarker[6] = {0x5A ^ kMask, 0x75 ^ kMask, 0x62 ^ kMask,
                                  0x21 ^ kMask, 0x1A ^ kMask, 0x07 ^ kMask};
volatile uint8_t mask = kMask;  // read at run time, so the compiler cannot fold it back

struct MessageCatalogue {
  char* text = nullptr;  // unescaped block, zero-terminated
  int32_t length = 0;
  bool rtl = false;
};
MessageCatalogue catalogue;

bool IsBlockStart(const uint8_t* p) {
  if (p[0] != '*' || p[1] != '*') return false;
  uint8_t m = mask;
  for (int i = 0; i < 11; ++i)
    if (p[2 + i] != uint8_t(kMaskedStartTail[i] ^ m)) return false;
  return true;
}

bool IsMarkerStart(const uint8_t* p) {
  uint8_t m = mask;
  for (int i = 0; i < 6; ++i)
    if (p[i] != uint8_t(kMaskedMarker[i] ^ m)) return false;
  return true;
}

// Unescapes src (up to its first zero byte or n bytes) into dst, which may be
// src itself: the text only shrinks. Returns the length written.
int32_t Unescape(char* dst, const char* src, int32_t n) {
  int32_t i = 0, o = 0;
  while (i < n && src[i] != 0) {
    char c = src[i];
    if (c == '\\' && i + 1 < n) {
      char e = src[i + 1];
      char out = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '"' ? '"' : e == '\\' ? '\\' : 0;
      if (out != 0) {
        dst[o++] = out;
        i += 2;
        continue;
      }
    }
    dst[o++] = (c == '\r' || c == '\n') ? kSeparator : c;
    ++i;
  }
  dst[o] = 0;
  return o;
}

void DecideDirection() {
#ifdef _WIN32
  if (FindResourceA(GetModuleHandleA(nullptr), "RTL", MAKEINTRESOURCEA(5)) != nullptr) {
    catalogue.rtl = true;
    return;
  }
#endif
  char direction[1024] = "LTR";
  LookupText(direction, direction, sizeof direction, "LTR", kCatalogueDialog);
  catalogue.rtl = strcmp(direction, "RTL") == 0;
}

#ifdef _WIN32
// Every text reaches the dialogs through the 8-bit calls, which read the ANSI
// code page; translators' editors write UTF-8. A block that is valid UTF-8 and
// holds letters outside ASCII is turned into the ANSI code page once, so that
// "Schließen" shows as written and not as its UTF-8 bytes. A block in the ANSI
// code page is left as it is (its letters outside ASCII are not valid UTF-8 in
// practice). Never grows the text: a character of n UTF-8 bytes becomes at most
// n bytes in any code page, or a single '?'.
void Utf8BlockToAnsi(char* text, int32_t* length, int32_t capacity) {
  int32_t n = *length;
  bool ascii = true;
  for (int32_t i = 0; i < n && ascii; ++i) ascii = static_cast<uint8_t>(text[i]) < 0x80;
  if (ascii || GetACP() == CP_UTF8) return;
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, n, nullptr, 0);
  if (units <= 0) return;  // not UTF-8: taken as the ANSI code page
  wchar_t* wide = static_cast<wchar_t*>(malloc(size_t(units) * sizeof(wchar_t)));
  if (wide == nullptr) return;
  MultiByteToWideChar(CP_UTF8, 0, text, n, wide, units);
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, nullptr);
  if (bytes > 0 && bytes < capacity) {
    WideCharToMultiByte(CP_ACP, 0, wide, units, text, bytes, nullptr, nullptr);
    text[bytes] = 0;
    *length = bytes;
  }
  free(wide);
}
#else
void Utf8BlockToAnsi(char*, int32_t*, int32_t) {}  // the ANSI code page is UTF-8 here
#endif

int ReadPercent(const char* p) {
  int value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > kCatalogueMaxPercent) value = kCatalogueMaxPercent;
  }
  return value;
}

}  // namespace

void CatalogueStartBytes(char out[kCatalogueStartLength + 1]) {
  out[0] = out[1] = '*';
  uint8_t m = mask;
  for (int i = 0; i < 11; ++i) out[2 + i] = char(kMaskedStartTail[i] ^ m);
  out[kCatalogueStartLength] = 0;
}

int FindCatalogueStart(const uint8_t* p, int count) {
  for (int i = 0; i <= count - kSearchOverlap; ++i) {
    if (IsBlockStart(p + i)) return i;
    if (IsMarkerStart(p + i)) return -2;
  }
  return -1;
}

namespace {

bool LoadBlock(const char* name) {
  char path[kNarrowMax];
  if (strchr(name, '\\') == nullptr && strchr(name, '/') == nullptr && GetModulePath(path, sizeof path)) {
    *NamePart(path) = 0;  // a bare name is looked for beside the module
    AppendText(path, name, sizeof path);
    name = path;
  }
  DiskFile file;
  file.reportErrors = false;  // a catalogue that cannot be read is simply not there
  if (!file.Open(name, nullptr, false, true)) return false;
  uint8_t* window = static_cast<uint8_t*>(malloc(kSearchWindow));
  if (window == nullptr) return false;
  int64_t found = -1;
  for (int w = 0; w < kSearchWindows && found < 0; ++w) {
    int64_t position = file.Tell();
    int32_t count = file.Read(window, kSearchWindow);
    if (position < 0 || count < kSearchOverlap) break;
    int at = FindCatalogueStart(window, count);
    if (at == -2) break;
    if (at >= 0) found = position + at;
    else if (!file.Seek(kSeekBegin, position + count - kSearchOverlap)) break;
  }
  free(window);
  if (found < 0) return false;
  char* text = static_cast<char*>(malloc(kCatalogueMaxBlock + 1024));
  if (text == nullptr || !file.Seek(kSeekBegin, found)) {
    free(text);
    return false;
  }
  int32_t count = file.Read(text, kCatalogueMaxBlock);
  file.Close();
  if (count < 0) count = 0;
  text[count] = 0;
  catalogue.length = Unescape(text, text, count);
  Utf8BlockToAnsi(text, &catalogue.length, kCatalogueMaxBlock + 1024);
  catalogue.text = text;
  return true;
}

}  // namespace

bool LoadCatalogue(const char* name) {
  FreeCatalogue();
  bool found = LoadBlock(name);
  DecideDirection();  // a module can be mirrored by its resources alone
  return found;
}

void SetCatalogueBlock(const char* data, int size) {
  FreeCatalogue();
  if (size > kCatalogueMaxBlock) size = kCatalogueMaxBlock;
  if (size < 0) size = 0;
  char* text = static_cast<char*>(malloc(size_t(size) + 1));
  if (text == nullptr) return;
  catalogue.length = Unescape(text, data, size);
  Utf8BlockToAnsi(text, &catalogue.length, size + 1);
  catalogue.text = text;
  DecideDirection();
}

void FreeCatalogue() {
  free(catalogue.text);
  catalogue = MessageCatalogue();
}

bool HasCatalogue() { return catalogue.text != nullptr; }

bool CatalogueRtl() { return catalogue.rtl; }

void CatalogueKey(const char* text, const char* context, int kind, char key[9]) {
  const char prefix = kind == kCatalogueString ? 's' : '$';
  uint32_t crc = Crc32Update(0xFFFFFFFFu, &prefix, 1);
  if (context != nullptr) crc = Crc32Update(crc, context, strlen(context));
  crc = ~Crc32Update(crc, text, strlen(text));
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) key[i] = kHex[(crc >> (28 - 4 * i)) & 15];
  key[8] = 0;
}

void LookupText(const char* text, char* out, int outSize, const char* context, int kind) {
  if (outSize <= 0) return;
  const char* value = nullptr;
  if (catalogue.text != nullptr) {
    char key[9];
    CatalogueKey(text, context, kind, key);
    const char* p = catalogue.text;
    while (*p != 0) {
      while (*p == kSeparator) ++p;
      if (strncmp(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') {
        value = p + 10;
        break;
      }
      while (*p != 0 && *p != kSeparator) ++p;
    }
  }
  if (value == nullptr) {
    if (out != text) CopyText(out, text, outSize);
    return;
  }
  // The value runs to the line's last double quote. A line without a closing
  // quote gives the rest of the line, without its separator.
  const char* end = value;
  while (*end != 0 && *end != kSeparator) ++end;
  int n = int(end - value);
  if (*end == 0 && n > kCatalogueNoSeparatorMax) n = kCatalogueNoSeparatorMax;
  for (int i = n - 1; i >= 0; --i)
    if (value[i] == '"') {
      n = i;
      break;
    }
  if (n > outSize - 1) n = outSize - 1;
  memmove(out, value, size_t(n));
  out[n] = 0;
}

void CatalogueScale(const char* templateName, int* widthPercent, int* heightPercent) {
  *widthPercent = *heightPercent = 100;
  char size[512];
  LookupText("", size, sizeof size, templateName, kCatalogueDialog);
  const char* star = strchr(size, '*');
  if (star == nullptr) return;
  *widthPercent = ReadPercent(size);
  *heightPercent = ReadPercent(star + 1);
}
