// --help and --list: what an installer is and what it holds, without a person
// or zubpak at hand. Nothing is written and no script action runs.
#include "app/installer_switches.h"

#include <cstdlib>
#include <cstring>

#include "app/script.h"
#include "app/sfx_state.h"
#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "archive/volumes.h"
#include "fs/paths.h"
#include "platform/charset.h"
#include "platform/containers.h"
#include "platform/error.h"
#include "ui/front_end.h"
#include "ui/log.h"
#include "ui/texts.h"

namespace {

// Kept when the archive cannot be read, has no comment, or has no non-empty Title line.
constexpr const char* kDefaultTitle = "Zubpak self-extracting archive";
#ifdef _WIN32
// A folder's name ends in the separator before the newline.
constexpr const char* kFolderMark = "\\\n";  // after a folder's name, as the system writes it
#else
constexpr const char* kFolderMark = "/\n";
#endif

// Accumulates report text; Text appends a zero and then shrinks the size past it, so the text is
// terminated, but the next Add writes over that zero and Text must be called again.
class Report {
 public:
  void Add(const char* text) { text_.Append(text, int(strlen(text))); }
  const char* Text() {
    text_.Append(0);
    text_.SetSize(text_.Size() - 1);
    return text_.Data();
  }

 private:
  GrowArray<char> text_;
};

// The title a Title line of the script gives (the last one wins, as in the
// run), or the default.
void ScriptTitle(char* out, int size) {
  // Set first, so every early return leaves the default title.
  CopyText(out, kDefaultTitle, size);
  ArchiveReader archive;
  // A header password is never asked for here; when the headers cannot be read the default title
  // stays, and the IsOpen check covers a Locate that closed the file.
  archive.askHeaderPassword = false;
  if (!archive.file.Open(sfx.ownPath, nullptr) || !archive.Locate(false) || !archive.file.IsOpen()) return;
  GrowArray<uint8_t> comment;
  if (!FetchComment(archive, &comment)) return;
  // Terminated so that ReadScriptLine can walk the comment as a C string.
  comment.Append(0);
  auto* line = static_cast<ScriptLine*>(malloc(sizeof(ScriptLine)));
  if (line == nullptr) ReportOutOfMemory();
  const char* position = reinterpret_cast<const char*>(comment.Data());
  while ((position = ReadScriptLine(position, true, line)) != nullptr) {
    // Compared through FindScriptKeyword, so the keyword lookup decides what matches "Title";
    // empty values are ignored, and with no break the last Title wins.
    if (FindScriptKeyword(line->name) == FindScriptKeyword("Title") && line->value[0] != 0)
      CopyText(out, line->value, size);
  }
  free(line);
}

// The log of the reading goes into the report: error lines are kept, the
// volume lines dropped; the questions (the password, the next volume) go to
// the front end.
class ListUi : public ExtractionUi {
 public:
  // Forwards every question and the message boxes to the inner front end, drops progress, and
  // keeps only error lines, each followed by a newline.
  ListUi(ExtractionUi* inner, Report* errors) : inner_(inner), errors_(errors) {}
  int ShowMessage(const char* text, const char* caption, unsigned style) override {
    return inner_->ShowMessage(text, caption, style);
  }
  void Pump() override { inner_->Pump(); }
  void AppendLogLine(const char* text, bool error) override {
    if (!error) return;
    errors_->Add(text);
    errors_->Add("\n");
  }
  void SetProgress(int) override {}
  bool PasswordDialog(const char* name, char* out, int size) override {
    return inner_->PasswordDialog(name, out, size);
  }
  bool NextVolumeDialog(char* name, int size) override { return inner_->NextVolumeDialog(name, size); }
  int ReplaceDialog(const char* name, uint32_t newSize, uint32_t newDosTime) override {
    return inner_->ReplaceDialog(name, newSize, newDosTime);
  }
  bool RenameDialog(char* name, int size) override { return inner_->RenameDialog(name, size); }

 private:
  ExtractionUi* inner_;
  Report* errors_;
};

// The wide name is used only with the Unicode flag and a successful conversion, else the OEM name
// is converted; the separators are then made the system's own in the same buffer.
void EntryName(const EntryBlock& entry, char* out, int size) {
  if (!(entry.flags & kEntryUnicodeName) || !ToNarrow(entry.wideName, out, size))
    OemToAnsi(entry.name, out, size);
  ToSystemPath(out, out, size);
}

}  // namespace

int ShowInstallerHelp(FrontEnd* frontEnd) {
  char title[kNarrowMax], program[kNarrowMax], line[kNarrowMax * 2];
  ScriptTitle(title, sizeof title);
  ToSystemPath(NamePart(sfx.ownPath), program, sizeof program);
  Report help;
  FormatText(line, sizeof line, "%s\n\nUsage: %s [switches] [arguments for Setup]\n\n", title, program);
  help.Add(line);
  help.Add(
      "Switches:\n"
      "  -s          install without questions, into the default folder\n"
      "  -d<PATH>    install into PATH (\"-d/opt/my app\" when it has spaces)\n"
      "  -t          test: check every file, write nothing\n"
      "  --list      list the files with their size and date\n"
      "  -?, --help  show this help\n"
      "Each switch is a whole argument; all the arguments also go to Setup.\n"
      "\n"
      "Exit codes:\n"
      "  0    installed (with -t: every file checked)\n"
      "  1    a warning (an early end, a missing volume, an unusable folder)\n"
      "  2    a fatal error: the archive is damaged or unknown\n"
      "  3    a file is corrupt or the password is wrong\n"
      "  5    a write error (a full disk)\n"
      "  6    the installer's own file or a volume cannot be opened\n"
      "  8    not enough memory\n"
      "  9    a file or folder cannot be created\n"
      "  255  cancelled\n");
  frontEnd->ShowReport(title, help.Text(), sfx.silentSwitch);
  // Clears whatever reading the archive for the title may have recorded; the help itself always
  // returns 0.
  ResetErrors();
  return 0;
}

// The reading reports into ListUi, and the front end is put back before the report is shown;
// errors are reset first, so the returned code belongs to this listing alone.
int ListInstallerEntries(FrontEnd* frontEnd) {
  char title[kNarrowMax], line[kNarrowMax + 100];
  ScriptTitle(title, sizeof title);
  Report list, errors;
  ListUi ui(frontEnd, &errors);
  SetExtractionUi(&ui);
  ResetErrors();
  ArchiveReader archive(&sfx.password);
  // Encrypted headers that fail their check (a wrong password) close the file.
  if (archive.file.OpenOrReport(sfx.ownPath, nullptr) && !archive.Locate(false)) {
    ReportMessage(LoadText(kTextUnknownFormat));
    SetExitCode(FatalError);
    archive.file.Close();
  }
  if (archive.file.IsOpen()) {
    FormatText(line, sizeof line, "%14s  %-19s  %s\n", "Size", "Modified", "Name");
    list.Add(line);
    uint64_t total = 0;
    int count = 0;
    while (archive.ReadBlock() == BlockRead::Ok) {
      if (archive.currentKind == kEndKind) {
        // Reading goes on into the next volume only when the end block says one follows and the
        // switch succeeds, resuming at blockStart.
        if (!(archive.endBlock.flags & kEndNextVolume) || !SwitchVolume(archive, nullptr, nullptr)) break;
        archive.file.Seek(kSeekBegin, archive.blockStart);
        continue;
      }
      // An entry split over volumes is listed where it begins.
      const EntryBlock& e = archive.entry;
      if (archive.currentKind == kEntryKind && !(e.flags & kEntryFromPrevious)) {
        char name[kNarrowMax];
        EntryName(e, name, sizeof name);
        // The size fills 14 columns and the date the 19 columns of the heading's "Modified".
        FormatText(line, sizeof line, "%14lld  %04d-%02d-%02d %02d:%02d:%02d  ", (long long)e.unpackedSize,
                   e.modified.year, e.modified.month, e.modified.day, e.modified.hour, e.modified.minute,
                   e.modified.second);
        list.Add(line);
        list.Add(name);
        list.Add(e.IsDirectory() ? kFolderMark : "\n");
        // Folders count as entries but add no size: two files of 100 and 50 bytes and one folder
        // give "150" and "3 entries".
        if (!e.IsDirectory()) total += uint64_t(e.unpackedSize);
        ++count;
      }
      archive.SeekNextBlock();
    }
    FormatText(line, sizeof line, "%14llu  %-19s  %d entr%s\n", (unsigned long long)total, "", count,
               count == 1 ? "y" : "ies");
    list.Add(line);
  }
  SetExtractionUi(frontEnd);
  const char* failed = errors.Text();
  // Error lines follow the list, after a blank line when the list has text.
  if (failed[0] != 0) {
    if (list.Text()[0] != 0) list.Add("\n");
    list.Add(failed);
  }
  frontEnd->ShowReport(title, list.Text(), sfx.silentSwitch);
  // The code of the reading itself, such as the fatal error of an unknown format; the report is
  // shown in either case.
  return GetExitCode();
}
