// The terminal's line editing for the installer's questions: the keys people
// expect (left/right, Home/End, Backspace, Delete, Ctrl-A/E/U/K/W/D) and Tab
// completion of folder names, the terminal's counterpart of the destination
// box's autocompletion. The editing itself (LineBuffer, DecodeKey,
// CommonCompletion) is pure and tested alone; ReadEditedLine and ReadKey drive
// a terminal in raw mode, where the program echoes what is typed itself.
#pragma once

#include <cstdint>

#include "platform/base.h"

enum class EditKey {
  Text,        // a printable byte (part of a UTF-8 character included)
  Left, Right, Home, End,
  Backspace, Delete,
  KillToStart, KillToEnd, KillWord,
  Tab, Enter,
  EndOfInput,  // Ctrl-D on an empty line
  Ignored,     // a control or an unknown sequence
  NeedMore,    // the bytes so far start a sequence
};

// Decodes the key at the start of n bytes; *used is how many it takes.
EditKey DecodeKey(const char* bytes, int n, int* used);

class LineBuffer {
 public:
  explicit LineBuffer(const char* initial = "");
  // Applies one key; ch is the byte of EditKey::Text. Ctrl-D on a non-empty
  // line deletes, as Delete does (DecodeKey gives EndOfInput only when asked
  // with an empty line, see ApplyCtrlD).
  void Apply(EditKey key, char ch = 0);
  void Insert(const char* text);
  const char* Text() const { return text_; }
  int Length() const { return length_; }
  int Cursor() const { return cursor_; }  // a byte offset, always at a character's start
  // Characters (not bytes) before the cursor and in the whole text.
  int CursorColumns() const;
  int Columns() const;

 private:
  char text_[kNarrowMax];
  int length_ = 0;
  int cursor_ = 0;
};

// What Tab adds to prefix, given the candidate names (folders); *matches is
// how many names start with prefix. With one match the whole rest of the name
// and a "/" are added; with several, their longest common beginning.
void CommonCompletion(const char* prefix, const char* const* names, int count, char* out, int size,
                      int* matches);

enum class LineResult { Ok, EndOfInput, Interrupted };

// Shows prompt (already safe to print) and edits a line on the terminal of
// inFd; completes folder names with Tab when folders is set. A byte on wakeFd
// (the Ctrl-C pipe) ends it with Interrupted. REQUIRES: inFd is a terminal.
// The line starts as initial, with the cursor at its end.
LineResult ReadEditedLine(int inFd, int outFd, int wakeFd, const char* prompt, char* out, int size,
                          bool folders, const char* initial = "");
// One key without Enter: the byte, -1 at the end of input, -2 on Ctrl-C.
int ReadKey(int inFd, int wakeFd);
