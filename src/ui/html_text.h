// The text forms of the start window's and the license window's text: a test for
// HTML and the plain-text rendering used where no HTML view exists.
#pragma once

// True when the text holds "</" followed by ">" 2 to 19 characters after the "<".
bool IsHtml(const char* text);
// A plain rendering: tags dropped, "</p>" and "<br>" as line ends, entities
// dropped, runs of spaces folded. The result is new[]-allocated and never longer
// than the text.
char* HtmlToPlain(const char* text);
