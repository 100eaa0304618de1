// The HTML document the HTML view loads into the browser, built from the start
// window's or the license's text. Kept apart from the browser host so that its
// bytes can be checked on every platform.
#pragma once

#include <cstddef>

// The pieces of the document.
extern const char kHtmlStart[];          // "<html>"
extern const char kCharsetHeaderHead[];  // the meta element up to "charset="
extern const char kCharsetHeaderTail[];  // "utf-8\"></head>"
extern const char kHtmlEnd[];            // "</html>"

struct HtmlDocument {
  char* text = nullptr;  // new[], HtmlBufferSize(length of the source) bytes, or null
  size_t capacity = 0;
  // Where "utf-8" of the character-set header begins, or -1 without the header.
  long charsetAt = -1;
};

// The document for text, in the text's own 8-bit code page: "<html>", with utf8
// the character-set header, then the text; an "<html>" start tag after leading
// spaces is not doubled, otherwise "</html>" closes the document. A plain text
// (IsHtml false) is turned into HTML as a whole. REQUIRES: text is not null.
HtmlDocument BuildHtmlDocument(const char* text, bool utf8);
