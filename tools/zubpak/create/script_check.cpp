// The script check of zubpak create --script, over the module's own line reader.
#include "zubpak/create/script_check.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/script.h"

namespace {

// Strips spaces and tabs from both ends only, so " Text " gives "Text".
std::string Trimmed(const char* s) {
  const char* b = s;
  while (*b == ' ' || *b == '\t') ++b;
  const char* e = b + strlen(b);
  while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
  return std::string(b, e);
}

// Only 1 to 32 ASCII letters count, so "Foo=1" is reported as an unknown command, while "a.txt=1"
// or "x y=1" pass silently as ordinary text.
bool IsWord(const std::string& s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Caps the quoted line at 60 characters: 57 kept plus "...".
std::string Shown(const char* line) {
  std::string s = line;
  if (s.size() > 60) s = s.substr(0, 57) + "...";
  return s;
}

}  // namespace

std::vector<std::string> CheckScript(const std::string& text) {
  std::vector<std::string> warnings;
  // Each line is read twice from the same position: the reading with the flag set gives the name
  // the keyword lookup uses and whether it has a value, and the other gives the text as written,
  // used for braces and quoting.
  auto line = std::make_unique<ScriptLine>();
  auto raw = std::make_unique<ScriptLine>();
  const char* position = text.c_str();
  const char* next;
  int number = 0;
  bool inBlock = false, blockHasText = false;
  while ((next = ReadScriptLine(position, true, line.get())) != nullptr) {
    ++number;
    ReadScriptLine(position, false, raw.get());
    // The line's end is found before position moves on. end[1] is safe to read because end points
    // at a carriage return, so the next byte is at most the terminating zero.
    const char* end = position + strcspn(position, "\r\n");
    position = next;
    std::string where = "line " + std::to_string(number) + ": ";
    if (end[0] == '\r' && end[1] != '\n' && end[1] != 0)
      warnings.push_back(where + "ends in a lone carriage return, which also takes the next line's first "
                                 "character");
    int keyword = FindScriptKeyword(line->name);
    // Inside a block, a line starting with '}' ends it. A '{' met before any text is the opening
    // brace and is skipped.
    if (inBlock) {
      if (raw->name[0] == '}') {
        inBlock = false;
        continue;
      }
      if (!blockHasText && raw->name[0] == '{') continue;
      blockHasText = true;
      if (keyword >= 0)
        warnings.push_back(where + "\"" + Shown(raw->name) +
                           "\" inside a text block is also carried out as a command");
    } else if (keyword < 0) {
      std::string name = Trimmed(line->name);
      int trimmedKeyword = FindScriptKeyword(name.c_str());
      // Warns when trimming turns the name into a keyword and the line either has a value or
      // actually had spaces around it. For example, "Text =x" has the name "Text ", which trims to
      // "Text".
      if (trimmedKeyword >= 0 && (line->hasValue || name != line->name))
        warnings.push_back(where + "\"" + Shown(raw->name) + "\" is not a command and is ignored: no spaces may " +
                           "stand around \"" + ScriptKeywordName(trimmedKeyword) + "\"" +
                           (line->hasValue ? " or before \"=\"" : ""));
      else if (line->hasValue && name == line->name && IsWord(name))
        warnings.push_back(where + "unknown command \"" + name + "\" is ignored");
    }
    const char* name = ScriptKeywordName(keyword);
    // A "Text" line without a value, or any "License" line, opens a block. blockHasText is reset
    // so that its opening '{' is skipped.
    if (keyword >= 0 && ((strcmp(name, "Text") == 0 && !line->hasValue) || strcmp(name, "License") == 0)) {
      inBlock = true;
      blockHasText = false;
    }
  }
  return warnings;
}

int WarnAboutScript(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  // An unreadable file gives no warnings and returns 0.
  if (f == nullptr) return 0;
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  text = text.substr(0, text.find('\0'));  // the module reads up to the first zero byte
  std::vector<std::string> warnings = CheckScript(text);
  for (const auto& w : warnings) fprintf(stderr, "zubpak: warning: %s %s\n", path.c_str(), w.c_str());
  return int(warnings.size());
}
