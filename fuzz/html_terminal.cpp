// Fuzzes the terminal renderer of the window texts. The first byte chooses the
// width (20 to 147) and whether styling is on. Properties: no crash; every line
// ends in a line end and holds at most `width` characters; the only escape
// sequences are the renderer's own and no other control character is written;
// at most one line per input byte (no blow-up). The fuzzer's time limit per
// input finds any input that renders far slower than its length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ui/terminal_html.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

// Length of the renderer's own escape sequence at p, 0 when there is none.
int OwnEscape(const char* p, const char* end) {
  static const char* const kOwn[] = {"\x1b[0m", "\x1b[0;1m", "\x1b[0;4m", "\x1b[0;1;4m"};
  for (const char* s : kOwn) {
    size_t n = strlen(s);
    if (size_t(end - p) >= n && memcmp(p, s, n) == 0) return int(n);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  int width = kTerminalMinWidth + (data[0] & 0x7F);
  bool styled = (data[0] & 0x80) != 0;
  char* text = static_cast<char*>(malloc(size));
  memcpy(text, data + 1, size - 1);
  text[size - 1] = 0;
  GrowArray<char> out;
  int lines = RenderTerminalText(text, width, styled, &out);
  Check(lines >= 0 && size_t(lines) <= size);
  const char* p = out.Data();
  const char* end = p + out.Size();
  int counted = 0, chars = 0;
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0x1b) {
      int n = OwnEscape(p, end);
      Check(styled && n > 0);
      p += n;
      continue;
    }
    if (c == '\n') {
      ++counted;
      chars = 0;
      ++p;
      continue;
    }
    Check(c >= 0x20 && c != 0x7F);
    Check(!(c == 0xC2 && p + 1 < end && static_cast<unsigned char>(p[1]) >= 0x80 &&
            static_cast<unsigned char>(p[1]) <= 0x9F));
    if ((c & 0xC0) != 0x80) ++chars;
    Check(chars <= width);
    ++p;
  }
  Check(counted == lines);
  Check(out.Size() == 0 || out[out.Size() - 1] == '\n');
  free(text);
  return 0;
}
