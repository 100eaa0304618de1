// Splitting a Setup or Presetup command into a program and its arguments on
// Linux, the reverse of how the module's own command line was joined: double
// quotes group (and may sit inside a word), "" inside quotes is one quote, a
// backslash is a plain character, and only spaces separate words (the module's
// command line quotes an argument for a space, not for a tab).
#pragma once

// Fills words with pointers into buffer (size bytes); returns the number of
// words, at most maxWords. Text that does not fit is dropped.
int SplitCommandWords(const char* command, char* buffer, int size, const char** words, int maxWords);
