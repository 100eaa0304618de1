// The message catalogue on zubpak's side: the template that `zubpak messages`
// prints for translators, and the check of a catalogue file that
// `zubpak create --messages FILE --sfx MODULE` places between the module and the
// archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The block's first line.
extern const char kMessagesFirstLine[];

// Every built-in text of both modules (string table, dialog titles and control
// texts) as an entry with its key and its English text, each after a comment
// line naming where it appears; the dialog size and layout entries close it with
// values that change nothing.
std::string MessagesTemplate();

// Writes a text as an entry value: backslash, double quote, line feed, carriage
// return and tab escaped.
std::string EscapeMessageValue(const char* text);

// Reads and checks a catalogue file: it must begin with the block's start, hold
// at most 65,536 bytes and no zero byte (the module ends the block at the first
// one). On success *block is the file as written followed by one zero byte, so
// the archive after it can never run into its last line. On failure returns
// false with the reason in *error. *entries gets the number of entry lines.
bool ReadMessagesFile(const std::string& file, std::vector<uint8_t>* block, int* entries,
                      std::string* error);

// ReadMessagesFile for `create --messages`: appends the block to the module's
// bytes, or prints why it cannot and returns false. Warns about a catalogue
// without entries, which would change nothing.
bool AppendMessages(const std::string& file, std::vector<uint8_t>* module);
