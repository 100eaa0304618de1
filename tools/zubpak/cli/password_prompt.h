// Passwords from the command line's sources: the terminal (never echoed) and a
// password file.
#pragma once

// Reads a password from the terminal without echo (standard input must be a
// terminal). False on end of input, Ctrl-C or an empty line.
// Echo is off before any of the prompt is written, so nothing typed ahead is
// shown; with name, the prompt is prompt + name (made safe for the terminal) + ": ".
bool ReadPasswordFromTerminal(const char* prompt, char* out, int size, const char* name = nullptr);
// The first line of a file, without its line end. False (with a message) when
// the file cannot be read, is empty or the password is too long.
bool ReadPasswordFile(const char* path, char* out, int size);
