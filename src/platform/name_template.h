// Message templates filled with a name.
#pragma once

// FormatTemplate for a name. The text keeps every character as written,
// backslashes included (a translated text may hold them); the name is written
// as the system writes names (on POSIX its backslashes become "/") once
// SetSystemNames(true) was called, and in the program's own form otherwise.
void FormatNameTemplate(char* dst, int size, const char* text, const char* name);
// The Linux module's entry turns this on, as its front end shows every line to
// a person; in-process callers keep the program's form, which they compare.
void SetSystemNames(bool on);
