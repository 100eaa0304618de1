// The installer script held in the archive comment. It is not compiled: every
// pass reads the whole text again, and only the commands of that pass act.
#pragma once

#include "platform/base.h"

enum ScriptPass : int {
  Window = 0,
  TempFolder = 1,
  Clean = 2,
  License = 3,
  AfterClose = 4,
  BeforeExtract = 5,
  AfterExtract = 6,
  Prepare = 7,
};

constexpr int kScriptLineSize = 4096;   // a line, a value, a field, with the terminator
constexpr int kTextBlockSize = 65536;   // a Text or License block, with the terminator
constexpr int kScriptFields = 6;
// introText stops growing here: a script of many Text lines, each taking the
// rest of the script as its block, must not need unbounded memory or time.
constexpr int kIntroTextLimit = 1 << 20;

struct ScriptLine {
  char name[kScriptLineSize];   // before the first "=", or the whole line; never trimmed
  char value[kScriptLineSize];  // after the first "=", environment references expanded
  bool hasValue;                // the line held an "="
};

// Reads the line at position (lines end at CR, which also takes the next
// character, or at LF). Without splitValue an "=" is an ordinary character and
// the whole line is the name. Returns the position after the line, or null when
// position is null or at the end of the text. A line longer than the buffer is
// cut, and reading still goes on after its end.
const char* ReadScriptLine(const char* position, bool splitValue, ScriptLine* line);

// The block of lines from position: leading "{" lines skipped, up to a line
// starting with "}", each line with trailing spaces removed and CR LF added.
// Returns a malloc'd text of at most kTextBlockSize bytes; the caller frees it.
char* ReadTextBlock(const char* position);

// One comma-separated field of a value into out (size bytes). Returns where the
// next field starts, or null when position is null or at the end.
const char* NextField(const char* position, char* out, int size);

// The Path command: the default destination, shown in the destination box.
void ResolvePath(const char* value);

// Runs the commands of one pass over the comment text.
void RunScript(ScriptPass pass);

// Index of a keyword (exact, ignoring case) in the table of 13, or -1.
int FindScriptKeyword(const char* name);
const char* ScriptKeywordName(int index);
