// The HTML view's document.
#include "ui/html_document.h"

#include <cstring>

#include "platform/charset.h"
#include "ui/html_text.h"

const char kHtmlStart[] = "<html>";
const char kCharsetHeaderHead[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
const char kCharsetHeaderTail[] = "utf-8\"></head>";
const char kHtmlEnd[] = "</html>";

// The buffer holds 6 * length + 256 bytes, zero-filled.
HtmlDocument BuildHtmlDocument(const char* text, bool utf8) {
  HtmlDocument doc;
  size_t length = strlen(text);
  doc.capacity = HtmlBufferSize(length);
  doc.text = new char[doc.capacity]();
  char* out = doc.text;
  size_t n = 0;
  auto put = [&](const char* s) {
    size_t count = strlen(s);
    // A piece that would reach capacity is cut so that one byte stays free for the terminating
    // zero.
    if (n + count >= doc.capacity) count = doc.capacity - 1 - n;
    memcpy(out + n, s, count);
    n += count;
  };
  bool html = IsHtml(text);
  put(kHtmlStart);
  if (utf8) {
    put(kCharsetHeaderHead);
    doc.charsetAt = long(n);
    put(kCharsetHeaderTail);
  }
  const char* body = text;
  while (*body == ' ') ++body;
  // Leading spaces are skipped only for this test; the text's own "<html>" is dropped because one
  // was already written, while the else branch copies the text with its spaces.
  if (CompareNames(body, kHtmlStart, 6) == 0 && strlen(body) >= 6) {
    put(body + 6);
  } else {
    put(text);
    put(kHtmlEnd);
  }
  out[n] = 0;
  if (!html) {
    // Everything before "utf-8" is copied one to one after the style element.
    PlainToHtml(out, doc.capacity);
    // The style element is put before everything, so the header's offset moves by exactly its
    // length.
    if (doc.charsetAt >= 0) doc.charsetAt += long(strlen(kPlainStyle));
  }
  return doc;
}
