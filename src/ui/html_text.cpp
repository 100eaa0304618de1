// Plain-text rendering of the window texts.
#include "ui/html_text.h"

#include <cstring>

#include "platform/charset.h"

namespace {

// The length test keeps a shorter s from matching, so "<b" is not taken for "<br>".
bool StartsWithNoCase(const char* s, const char* prefix) {
  return CompareNames(s, prefix, int(strlen(prefix))) == 0 && strlen(s) >= strlen(prefix);
}

}  // namespace

const char kPlainStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

bool IsHtml(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    // Each "</" is checked for a '>' at offsets 2 to 19, stopping early at the string's end.
    if (p[0] != '<' || p[1] != '/') continue;
    for (int k = 2; k <= 19 && p[k - 1] != 0; ++k)
      if (p[k] == '>') return true;
  }
  return false;
}

char* HtmlToPlain(const char* text) {
  bool html = IsHtml(text);
  size_t length = strlen(text);
  char* out = new char[length + 1];
  size_t n = 0;
  const char* p = text;
  auto endsInSpace = [&] { return n > 0 && out[n - 1] == ' '; };
  while (*p != 0) {
    while (*p != 0 && *p != '<') {
      char c = *p;
      // In HTML, each run of CR and LF becomes a single space, merged with a space before it.
      if (html && (c == '\r' || c == '\n')) {
        if (!endsInSpace()) out[n++] = ' ';
        ++p;
        continue;
      }
      if (html && c == '&') {
        // An '&' with a ';' within 19 characters drops the whole entity: "&amp;" vanishes. An '&'
        // without a ';' near enough is kept.
        const char* semi = nullptr;
        for (int k = 1; k <= 19 && p[k] != 0; ++k)
          if (p[k] == ';') {
            semi = p + k;
            break;
          }
        if (semi != nullptr) {
          p = semi + 1;
          continue;
        }
      }
      if (c == ' ' && endsInSpace()) {
        ++p;
        continue;
      }
      out[n++] = c;
      ++p;
    }
    if (*p == 0) break;
    // The line ends are written only while n + 4 (or n + 2) stays within the text's length, so the
    // result fits the length + 1 bytes.
    if (StartsWithNoCase(p, "</p>") && n + 4 <= length) {
      memcpy(out + n, "\r\n\r\n", 4);
      n += 4;
    } else if (StartsWithNoCase(p, "<br>") && n + 2 <= length) {
      memcpy(out + n, "\r\n", 2);
      n += 2;
    }
    // A style element is skipped with its content; one without "</style>" takes the rest of the
    // text.
    if (StartsWithNoCase(p, "<style>")) {
      const char* end = p;
      while (*end != 0 && !StartsWithNoCase(end, "</style>")) ++end;
      p = *end != 0 ? end + 8 : end;
    } else {
      while (*p != 0 && *p != '>') ++p;
      if (*p == '>') ++p;
    }
  }
  out[n] = 0;
  return out;
}

void PlainToHtml(char* buffer, size_t capacity) {
  size_t length = strlen(buffer);
  // The text is copied out first because the result is written over the same buffer and grows
  // ahead of the reading position.
  char* in = new char[length + 1];
  memcpy(in, buffer, length + 1);
  size_t n = 0;
  // Only a text longer than its capacity allows could run out; stop short there.
  auto put = [&](const char* s, size_t count) {
    if (n + count >= capacity) return;
    memcpy(buffer + n, s, count);
    n += count;
  };
  put(kPlainStyle, strlen(kPlainStyle));
  for (size_t i = 0; i < length;) {
    // The first CR LF is passed over and each further one gives a "<br>": three CR LF pairs give
    // two "<br>".
    if (i + 4 <= length && memcmp(in + i, "\r\n\r\n", 4) == 0) {
      i += 2;
      while (i + 2 <= length && in[i] == '\r' && in[i + 1] == '\n') {
        put("<br>", 4);
        i += 2;
      }
    } else if (in[i] == ' ' && i > 0 && in[i - 1] == ' ') {
      put("&nbsp;", 6);
      ++i;
    } else {
      put(in + i, 1);
      ++i;
    }
  }
  // n stays below capacity, because put rejects any piece that would reach it.
  buffer[n] = 0;
  delete[] in;
}
