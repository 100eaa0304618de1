// What the terminal front end and zubpak's command line share: whole writes to
// a descriptor, archive text made harmless for a terminal, and Ctrl-C. Ctrl-C
// only sets a flag (and wakes a waiting question through a pipe); the run reads
// the flag where it may stop.
#pragma once

#include <cstddef>

// Writes all n bytes, retrying after a signal; stops silently on an error (the
// terminal went away: nobody is left to tell).
void WriteAll(int fd, const char* p, size_t n);
void WriteText(int fd, const char* s);

// Writes archive-supplied text with control characters other than line ends and
// tab replaced by "?", so an archive cannot drive the terminal.
void WriteSafe(int fd, const char* text);
// The same rule into a buffer (line ends and tabs become "?" too): for text
// that is part of a prompt line.
void MakeSafe(const char* text, char* out, int size);

// Catches SIGINT from now on, without SA_RESTART, so a waiting read returns.
void CatchInterrupts();
// A Ctrl-C came and was not taken yet.
bool InterruptPending();
// Consumes a pending Ctrl-C; true when there was one.
bool TakeInterrupt();
// Readable while a Ctrl-C is pending, so a question waiting for input sees it
// even when the signal came just before the wait began; -1 without a pipe.
int InterruptWakeFd();
