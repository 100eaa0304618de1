// The window texts (the start text and the license) rendered for a terminal: a
// small HTML renderer of our own standing in for the Windows module's browser
// view. It knows paragraphs and line breaks, headings, lists with bullets or
// numbers (nested), preformatted text, entities (the common named ones and
// numeric ones, written as UTF-8), links (the address follows the text in
// brackets), and drops style, script and head content. Words are wrapped at the
// width, counted in UTF-8 characters.
//
// The text comes from the archive, so it must never drive the terminal: every
// control character and every byte that is not valid UTF-8 becomes "?", and the
// only escape sequences in the output are the renderer's own bold and underline,
// written only when styling is allowed. Any input renders in time linear in its
// length; nesting deeper than the renderer keeps track of is laid out at the
// deepest level it does.
//
// A plain text (IsHtml false) keeps its lines: each is wrapped at the width,
// its leading spaces kept, blank lines kept.
#pragma once

#include "platform/containers.h"

constexpr int kTerminalMinWidth = 20;
constexpr int kTerminalMaxWidth = 1000;

// Renders text into *out (cleared first) as lines that each end in "\n"; returns
// the number of lines. width is clamped to kTerminalMinWidth..kTerminalMaxWidth.
// styled: bold and underline through ANSI sequences (a terminal, NO_COLOR unset).
int RenderTerminalText(const char* text, int width, bool styled, GrowArray<char>* out);
