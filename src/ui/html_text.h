// The text forms of the start window's and the license window's text: a test for
// HTML and the plain-text rendering used where no HTML view exists.
#pragma once

#include <cstddef>

// True when the text holds "</" followed by ">" 2 to 19 characters after the "<".
bool IsHtml(const char* text);
// The style element put before a plain text turned into HTML.
extern const char kPlainStyle[];
// Plain text as HTML, in place: the style element first, every run of n >= 2
// line ends (CR LF) as n - 1 "<br>", a space after a space as "&nbsp;".
// REQUIRES: capacity >= HtmlBufferSize(strlen(buffer)).
void PlainToHtml(char* buffer, size_t capacity);
// The size of the buffers the conversions and the HTML document are built in.
inline size_t HtmlBufferSize(size_t length) { return 6 * length + 256; }
// A plain rendering: tags dropped, "</p>" and "<br>" as line ends, entities
// dropped, runs of spaces folded. The result is new[]-allocated and never longer
// than the text.
char* HtmlToPlain(const char* text);
