// The installer script. Each pass reads the comment from its start; a line is
// a command only when its part before the first "=" is exactly one of the 13
// keywords (case ignored, nothing trimmed), so free text and comments need no
// syntax of their own.
#include "app/script.h"

#include <cstdlib>
#include <cstring>

#include "app/actions.h"
#include "app/system_services.h"
#include "platform/charset.h"
#include "platform/error.h"
#include "ui/front_end.h"
#include "app/sfx_state.h"
#include "ui/run_status.h"

namespace {

// The order must match kKeywords: FindScriptKeyword returns an index into that table, and
// RunScript switches on it as a Keyword.
enum Keyword : int {
  kDelete, kText, kTitle, kPath, kSilent, kOverwrite, kSetup, kTempMode, kLicense, kPresetup,
  kExtSign, kShortcut, kSavePath, kKeywordCount
};

const char* const kKeywords[kKeywordCount] = {
    "Delete", "Text",     "Title",    "Path",    "Silent",   "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath",
};

// The work buffers of one pass; too large for a comfortable stack frame.
struct PassBuffers {
  // Over 36 KB in all: two 4096-byte halves of the line, six fields and a command of 4096 bytes
  // each, allocated once per pass.
  ScriptLine line;
  char fields[kScriptFields][kScriptLineSize];
  char command[kScriptLineSize];
};

// introText as one pass builds it: its length and capacity are kept, so many
// small pieces cost linear time; it never grows past kIntroTextLimit.
struct IntroBuilder {
  // length counts the text without its terminator; capacity is the allocation as far as the
  // builder knows it, 0 while introText is null.
  size_t length = 0, capacity = 0;
  // Set by the first piece that would pass the limit; every later Append is dropped, so the text
  // never holds part of a piece.
  bool full = false;

  // Continues an introText left by an earlier pass, taking its capacity as the smallest it can be:
  // its length plus the terminator.
  IntroBuilder() {
    if (sfx.introText != nullptr) length = strlen(sfx.introText), capacity = length + 1;
  }
  void Append(const char* piece) {
    size_t add = strlen(piece);
    // Five covers the four bytes of "<br>" and the terminator; the separator is counted even for
    // the first piece, which gets none.
    size_t need = length + add + 5;
    if (full || need > size_t(kIntroTextLimit)) {
      full = true;
      return;
    }
    if (need > capacity) {
      // Doubles, or jumps straight to need, capped at the limit: with length 10, capacity 11 and
      // piece "abc", need is 18 and grow 22; after "<br>" and the piece, length is 17.
      size_t grow = capacity * 2 > need ? capacity * 2 : need;
      if (grow > size_t(kIntroTextLimit)) grow = kIntroTextLimit;
      char* grown = static_cast<char*>(realloc(sfx.introText, grow));
      if (grown == nullptr) ReportOutOfMemory();
      // The very first piece has no "<br>" before it; every later piece does.
      if (sfx.introText == nullptr) {
        grown[0] = 0;
      } else {
        memcpy(grown + length, "<br>", 4);
        length += 4;
      }
      sfx.introText = grown;
      capacity = grow;
    } else {
      memcpy(sfx.introText + length, "<br>", 4);
      length += 4;
    }
    memcpy(sfx.introText + length, piece, add + 1);
    length += add;
  }
};

void SetSilent(const char* value) {
  if (sfx.silentMode == 1) return;  // neither the switch nor an earlier Silent=1 is undone
  // A leading digit sets that number; anything else, an empty value included, gives 2.
  sfx.silentMode = value[0] >= '0' && value[0] <= '9' ? value[0] - '0' : 2;
}

void SetOverwrite(const char* value) {
  // Only the first character counts: empty or 1 overwrites all, 0 clears both flags, 2 skips
  // existing files, and anything else leaves the flags as they were.
  switch (value[0]) {
    case 0: case '1': runStatus.overwriteAll = true, runStatus.skipExisting = false; break;
    case '0': runStatus.overwriteAll = false, runStatus.skipExisting = false; break;
    case '2': runStatus.overwriteAll = false, runStatus.skipExisting = true; break;
    default: break;
  }
}

// Stored in sfx.title whether or not a front end is set; a front end that is set is told at once.
void SetTitle(const char* value) {
  CopyText(sfx.title, value, sizeof sfx.title);
  if (FrontEnd* fe = GetFrontEnd()) fe->SetTitle(value);
}

}  // namespace

// The first matching index wins; a name with spaces around it matches nothing, since lines are
// never trimmed.
int FindScriptKeyword(const char* name) {
  for (int i = 0; i < kKeywordCount; ++i)
    if (CompareNames(name, kKeywords[i]) == 0) return i;
  return -1;
}

// Out-of-range indexes give an empty string, never a null.
const char* ScriptKeywordName(int index) {
  return index >= 0 && index < kKeywordCount ? kKeywords[index] : "";
}

const char* ReadScriptLine(const char* position, bool splitValue, ScriptLine* line) {
  line->name[0] = 0;
  line->value[0] = 0;
  line->hasValue = false;
  if (position == nullptr || *position == 0) return nullptr;
  // Name and raw value share one buffer, as they share one line.
  int n = 0, valueAt = -1;
  const char* p = position;
  for (; *p != 0 && *p != '\r' && *p != '\n'; ++p) {
    if (n >= kScriptLineSize - 1) continue;  // cut; the rest of the line is still consumed
    // Only the first "=" splits; later ones stay in the value. Its slot becomes a zero, so
    // "Title=My App" leaves "Title" at name and the raw "My App" from offset 6 of the same buffer.
    if (splitValue && valueAt < 0 && *p == '=') {
      line->name[n++] = 0;
      valueAt = n;
      continue;
    }
    line->name[n++] = *p;
  }
  line->name[n] = 0;
  if (*p == '\r') {
    ++p;
    if (*p != 0) ++p;  // taken as the LF of a CR LF pair, whatever it is
  } else if (*p == '\n') {
    ++p;
  }
  if (valueAt >= 0) {
    line->hasValue = true;
    // Expanded into value and cut to kScriptLineSize bytes; without an "=", value stays empty and
    // hasValue false.
    ExpandEnvironment(line->name + valueAt, line->value, kScriptLineSize);
  }
  return p;
}

char* ReadTextBlock(const char* position) {
  char* text = static_cast<char*>(malloc(kTextBlockSize));
  if (text == nullptr) ReportOutOfMemory();
  text[0] = 0;
  int n = 0;
  ScriptLine* line = static_cast<ScriptLine*>(malloc(sizeof(ScriptLine)));
  if (line == nullptr) ReportOutOfMemory();
  while ((position = ReadScriptLine(position, false, line)) != nullptr) {
    // Only "{" lines met before any text is taken are skipped; an empty first line is kept and
    // yields a CR LF.
    if (n == 0 && line->name[0] == '{') continue;
    // Any line starting with "}" ends the block, whatever follows on it; without one the block
    // runs to the end of the comment.
    if (line->name[0] == '}') break;
    int length = int(strlen(line->name));
    int room = kTextBlockSize - 1 - n;
    // A line longer than the room left is cut, not dropped.
    if (length > room) length = room;
    memcpy(text + n, line->name, size_t(length));
    n += length;
    while (n > 0 && text[n - 1] == ' ') --n;
    if (n + 2 > kTextBlockSize - 1) {  // full: nothing more can be added
      text[n] = 0;
      break;
    }
    text[n++] = '\r';
    text[n++] = '\n';
    text[n] = 0;
  }
  text[n] = 0;
  free(line);
  return text;
}

// Double quotes protect commas and a doubled quote gives one literal quote. For "a,b",c the first
// call gives a,b and returns the position of c; the call after the last field gets an empty text
// and null, so fields past the last come out empty.
const char* NextField(const char* position, char* out, int size) {
  int n = 0;
  auto put = [&](char c) {
    if (n < size - 1) out[n++] = c;
  };
  if (position == nullptr || *position == 0) {
    out[0] = 0;
    return nullptr;
  }
  const char* p = position;
  bool quoted = false;
  while (*p != 0) {
    char c = *p;
    // A doubled quote is literal except as a whole empty field: "" at the field's start followed
    // by a comma or the end opens and closes an empty quote instead.
    if (c == '"' && p[1] == '"' && (quoted || p != position || (p[2] != ',' && p[2] != 0))) {
      put('"');
      p += 2;
      continue;
    }
    // A quote opens quoting only when another quote follows somewhere later in the text; a lone
    // quote is kept as a character.
    if (c == '"') {
      if (quoted) quoted = false;
      else if (strchr(p + 1, '"') != nullptr) quoted = true;
      else put('"');
      ++p;
      continue;
    }
    // Spaces and tabs after the separating comma are skipped, never those at the end of a field.
    if (c == ',' && !quoted) {
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
      out[n] = 0;
      return p;
    }
    put(c);
    ++p;
  }
  // The last field returns the terminator's position, not null, so one more call is needed to
  // reach null.
  out[n] = 0;
  return p;
}

void ResolvePath(const char* value) {
  char text[kScriptLineSize];
  // One leading quote is dropped here and one trailing quote after the path is built, so a quoted
  // and an unquoted path give the same result.
  CopyText(text, value[0] == '"' ? value + 1 : value, sizeof text);
  AcceptSlashes(text);
  char result[kNarrowMax];
  // ".\" keeps the rest as a relative path, and "\" or a drive letter keeps the path as written;
  // anything else goes under the program-files folder, e.g. MyApp with C:\Program Files gives
  // C:\Program Files\MyApp, or MyApp alone when the folder cannot be read.
  if (text[0] == '.' && text[1] == '\\') {
    CopyText(result, text + 2, sizeof result);
  } else if (text[0] == '\\' || (text[0] != 0 && text[1] == ':')) {
    CopyText(result, text, sizeof result);
  } else {
    result[0] = 0;
    if (ProgramFilesFolder(result, sizeof result) && result[0] != 0 &&
        result[strlen(result) - 1] != '\\')
      AppendText(result, "\\", sizeof result);
    AppendText(result, text, sizeof result);
  }
  // Searched with the DBCS-aware finder so that a trail byte equal to a quote is not taken for
  // one; only a quote in the very last position is cut.
  const char* lastQuote = FindLastCharDbcs(result, '"');
  if (lastQuote != nullptr && lastQuote[1] == 0) result[lastQuote - result] = 0;
  // defaultPath keeps the script's path; result is then handed to LoadSavedPath before the
  // destination box is set from it.
  CopyText(sfx.defaultPath, result, sizeof sfx.defaultPath);
  LoadSavedPath(result, sizeof result);
  if (FrontEnd* fe = GetFrontEnd()) fe->SetDestination(result);
}

void RunScript(ScriptPass pass) {
  if (sfx.commentText == nullptr) return;
  PassBuffers* b = static_cast<PassBuffers*>(malloc(sizeof(PassBuffers)));
  if (b == nullptr) ReportOutOfMemory();
  // Only the last License line decides the license text, so its block is read
  // once, after the walk: many License lines cost no more than one.
  const char* licenseBlock = nullptr;
  IntroBuilder intro;
  const char* position = sfx.commentText;
  const char* next;
  // next is also the start of the following line, where a Text or License block is read from.
  while ((next = ReadScriptLine(position, true, &b->line)) != nullptr) {
    const char* field = b->line.value;
    // All six fields are cut for every line, whatever its keyword; once the value runs out,
    // NextField leaves the rest empty.
    for (auto& f : b->fields) field = NextField(field, f, kScriptLineSize);
    const char* value = b->line.value;
    switch (FindScriptKeyword(b->line.name)) {
      case kDelete:
        if (pass == Clean) DeleteMatching(value);
        break;
      case kText:
        // Once the intro is full, later Text lines are skipped without even reading their blocks.
        if (pass != Window || intro.full) break;
        // Text=... adds its value, even an empty one; a bare Text line adds the block that follows
        // it.
        if (b->line.hasValue) {
          intro.Append(value);
        } else {
          char* block = ReadTextBlock(next);
          intro.Append(block);
          free(block);
        }
        break;
      case kTitle:
        if (pass == Window) SetTitle(value);
        break;
      case kPath:
        if (pass == Window) ResolvePath(value);
        break;
      case kSilent:
        // Silent and Overwrite act in every pass, so a later pass may change them again.
        SetSilent(value);
        break;
      case kOverwrite:
        SetOverwrite(value);
        break;
      case kSetup:
        if (pass != AfterClose) break;
        // The command gets its own writable buffer of kScriptLineSize bytes, apart from the parsed
        // line.
        CopyText(b->command, value, sizeof b->command);
        RunProgram(b->command, false);
        break;
      case kTempMode:
        if (pass == Prepare) {
          // An interactive run turns into one that starts Install at once; a hidden run stays
          // hidden.
          if (sfx.silentMode == 0) sfx.silentMode = 2;
          sfx.tempMode = true;
        } else if (pass == TempFolder) {
          const char* fields[kScriptFields];
          // The helpers take an array of field pointers, so one is built over this pass's buffers.
          for (int i = 0; i < kScriptFields; ++i) fields[i] = b->fields[i];
          PrepareTempFolder(value, fields);
        }
        break;
      case kLicense:
        if (pass != License) break;
        // An empty value keeps the earlier title.
        if (value[0] != 0) CopyText(sfx.licenseTitle, value, sizeof sfx.licenseTitle);
        licenseBlock = next;
        break;
      case kPresetup:
        if (pass != BeforeExtract) break;
        CopyText(b->command, value, sizeof b->command);
        RunProgram(b->command, true);
        break;
      case kShortcut:
        if (pass == AfterExtract) {
          const char* fields[kScriptFields];
          for (int i = 0; i < kScriptFields; ++i) fields[i] = b->fields[i];
          CreateShortcut(fields);
        }
        break;
      case kSavePath:
        if (pass == Prepare) sfx.savePathEnabled = true;
        break;
      default:  // ExtSign, and every line that is no command
        break;
    }
    position = next;
  }
  // The old license text is freed before the last License line's block replaces it; with no
  // License line it stays.
  if (pass == License && licenseBlock != nullptr) {
    free(sfx.licenseText);
    sfx.licenseText = ReadTextBlock(licenseBlock);
  }
  free(b);
}
