// zubpak's reading commands.
#include "zubpak/cli/commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "archive/volumes.h"
#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "fs/file_ops.h"
#include "fs/paths.h"
#include "platform/charset.h"
#include "platform/error.h"
#include "ui/log.h"
#include "ui/progress_meter.h"
#include "ui/posix/terminal_front_end.h"
#include "ui/texts.h"

namespace {

// The program's form of a path given on the command line.
void ProgramPath(const std::string& path, char* out, int size) {
  // The separators become backslashes, the form the engine's paths use.
  CopyText(out, path.c_str(), size);
  SlashesToBackslashes(out, nullptr, 0);
}

// The Unicode name is used when the entry has one and it converts. Otherwise the OEM-coded name is
// converted. Either one is then written in the system's path form.
void DisplayName(const EntryBlock& entry, char* out, int size) {
  if (!(entry.flags & kEntryUnicodeName) || !ToNarrow(entry.wideName, out, size))
    OemToAnsi(entry.name, out, size);
  ToSystemPath(out, out, size);
}

void AttributeText(const EntryBlock& entry, char* out) {
  // Host 3 entries carry permission bits in the rwx layout. 0400>>i walks from owner read (i=0)
  // down to others execute (i=8), so mode 0755 shows as rwxr-xr-x.
  if (entry.hostSystem == 3) {
    uint32_t m = entry.attributes;
    const char* rwx = "rwxrwxrwx";
    out[0] = entry.IsDirectory() ? 'd' : '-';
    for (int i = 0; i < 9; ++i) out[1 + i] = (m & (0400u >> i)) ? rwx[i] : '-';
    out[10] = 0;
  } else {
    // Other hosts use the DOS bits: 0x01 read-only, 0x02 hidden, 0x04 system, 0x20 archive. The
    // sixth column is always '.'.
    FormatText(out, 11, "%c%c%c%c%c%c", entry.IsDirectory() ? 'D' : '.',
               (entry.attributes & 0x01) ? 'R' : '.', (entry.attributes & 0x02) ? 'H' : '.',
               (entry.attributes & 0x04) ? 'S' : '.', (entry.attributes & 0x20) ? 'A' : '.', '.');
  }
}

// Opens and locates the archive; 0, or the exit code with the message shown.
// Encrypted headers that fail their check (a wrong password) close the file.
int FindArchive(ArchiveReader& archive, const char* name) {
  if (!archive.file.OpenOrReport(name, nullptr)) return OpenError;
  // Locate can succeed and still have closed the file when encrypted headers fail their check. In
  // that case the exit code already set is returned.
  if (archive.Locate(false)) return archive.file.IsOpen() ? 0 : GetExitCode();
  ReportMessage(LoadText(kTextUnknownFormat));
  return FatalError;
}

}  // namespace

int ListArchive(const std::string& path, const char* password) {
  CliFrontEnd frontEnd(OverwritePolicy::Never, false);
  CliHooks hooks(&frontEnd);
  InstallCli(&frontEnd, &hooks);
  // Volume changes are reported as "Volume NAME" instead of the engine's extracting text.
  SetCatalogueText(kTextExtractingFrom, "Volume %s");  // listing extracts nothing
  char name[kNarrowMax];
  ProgramPath(path, name, sizeof name);
  ResetErrors();
  PasswordHolder passwords;  // given, or asked once and kept for the command
  passwords.Set(password);
  ArchiveReader archive(&passwords);
  int found = FindArchive(archive, name);
  if (found != 0) return found;
  GrowArray<uint8_t> comment;
  if (FetchComment(archive, &comment)) {
    // The comment (an installer's script) as text, made safe for the terminal.
    std::string text(reinterpret_cast<const char*>(comment.Data()), size_t(comment.Size()));
    printf("Comment:\n");
    fflush(stdout);
    WriteSafe(1, text.c_str());
    // A comment that ends in a newline gets one more, and any other comment gets two, so exactly
    // one blank line separates the comment from the table.
    WriteSafe(1, text.empty() || text.back() == '\n' ? "\n" : "\n\n");
  }
  printf("%14s %14s %6s  %-19s %-10s %s\n", "Size", "Packed", "Ratio", "Modified", "Attributes",
         "Name");
  uint64_t totalSize = 0, totalPacked = 0;
  int count = 0;
  // A row waits for the last part of an entry split over volumes, so that its
  // packed size counts every part.
  struct Row {
    bool pending = false;
    char shown[kNarrowMax], attributes[16], date[32];
    int64_t size = 0, packed = 0;
    bool folder = false;
  } row;
  auto printRow = [&]() {
    char ratio[16];
    // The ratio is the packed size as a percentage of the size: 250 packed of 1000 gives " 25.0%".
    // An empty entry shows a dash instead of dividing by zero.
    if (row.size > 0) FormatText(ratio, sizeof ratio, "%5.1f%%", 100.0 * double(row.packed) / double(row.size));
    else CopyText(ratio, "    -", sizeof ratio);
    printf("%14lld %14lld %6s  %s %-10s ", (long long)row.size, (long long)row.packed, ratio, row.date,
           row.attributes);
    fflush(stdout);
    WriteSafe(1, row.shown);
    WriteSafe(1, row.folder ? "/\n" : "\n");
    // Folders are listed and counted as entries, but their sizes stay out of the totals.
    if (!row.folder) {
      totalSize += uint64_t(row.size);
      totalPacked += uint64_t(row.packed);
    }
    ++count;
    row.pending = false;
  };
  while (archive.ReadBlock() == BlockRead::Ok) {
    if (archive.currentKind == kEndKind) {
      // A volume that goes on in the next one: carry on there.
      if (!(archive.endBlock.flags & kEndNextVolume) || !SwitchVolume(archive, nullptr, nullptr)) break;
      archive.file.Seek(kSeekBegin, archive.blockStart);
      continue;
    }
    if (archive.currentKind == kEntryKind) {
      const EntryBlock& e = archive.entry;
      if (e.flags & kEntryFromPrevious) {
        if (row.pending) row.packed += e.packedSize;  // the rest of the entry in the row
        else totalPacked += uint64_t(e.packedSize);   // an entry begun in an earlier volume
      } else {
        // A new entry first prints any row still waiting. A row waits when the previous part said
        // it went on into the next volume.
        if (row.pending) printRow();
        row.pending = true;
        DisplayName(e, row.shown, sizeof row.shown);
        AttributeText(e, row.attributes);
        FormatText(row.date, sizeof row.date, "%04d-%02d-%02d %02d:%02d:%02d", e.modified.year,
                   e.modified.month, e.modified.day, e.modified.hour, e.modified.minute, e.modified.second);
        row.size = e.unpackedSize;
        row.packed = e.packedSize;
        row.folder = e.IsDirectory();
      }
      // The row is printed once a part does not go on into the next volume. An entry split over
      // three volumes therefore gives one row, with packed size equal to the sum of its three
      // parts.
      if (!(e.flags & kEntryToNext) && row.pending) printRow();
    }
    archive.SeekNextBlock();
  }
  // A row still pending when the last volume ends is printed all the same.
  if (row.pending) printRow();
  char ratio[16];
  if (totalSize > 0) FormatText(ratio, sizeof ratio, "%5.1f%%", 100.0 * double(totalPacked) / double(totalSize));
  else CopyText(ratio, "    -", sizeof ratio);
  printf("%14llu %14llu %6s  %d entr%s\n", (unsigned long long)totalSize,
         (unsigned long long)totalPacked, ratio, count, count == 1 ? "y" : "ies");
  return GetExitCode();
}

namespace {

int RunExtraction(const std::string& path, char command, const std::string& folder,
                  OverwritePolicy overwrite, const char* password) {
  CliFrontEnd frontEnd(overwrite, quietOutput);
  int64_t startMs = ProgressLine::NowMs();
  frontEnd.Progress().Start();
  CliHooks hooks(&frontEnd);
  InstallCli(&frontEnd, &hooks);
  // Testing runs the same extraction path with command 'T'. Only the catalogue text of the log
  // lines changes.
  if (command == 'T') SetCatalogueText(kTextExtracting, "Testing %s");
  ResetErrors();
  PasswordHolder passwords;  // given, or asked once and kept for the command
  passwords.Set(password);
  ExtractOptions options;
  options.command = command;
  options.fileMasks.Add("*");
  options.passwords = &passwords;
  char name[kNarrowMax];
  char absolute[kNarrowMax];
  ProgramPath(path, name, sizeof name);
  GetFullPath(name, absolute, sizeof absolute);
  options.archiveNames.Add(absolute);
  {
    // A probe reader in its own scope opens and locates the archive first. A missing file, an
    // unknown format or a wrong header password therefore ends the command here with its code,
    // before the extractor starts. The probe is dropped at the end of the scope.
    ArchiveReader probe(&passwords);
    int found = FindArchive(probe, absolute);
    if (found != 0) return found;
  }
  // Errors are reset again so that nothing counted while probing carries into the extraction's
  // exit code.
  ResetErrors();
  if (command == 'X') {
    char dest[kNarrowMax];
    ProgramPath(folder.empty() ? "." : folder, dest, sizeof dest);
    // The destination chain is created and then checked. If the folder still does not exist, the
    // command fails before anything is extracted.
    MakeFolderChain(dest, nullptr, false);
    if (!FileExists(dest, nullptr)) {
      fprintf(stderr, "zubpak: cannot create the folder %s\n", folder.c_str());
      return CreateError;
    }
    size_t n = strlen(dest);
    // The prefix is made to end in a separator: "out" becomes "out\".
    if (n > 0 && dest[n - 1] != '\\') AppendText(dest, "\\", sizeof dest);
    CopyText(options.destPrefix, dest, sizeof options.destPrefix);
  }
  Extractor extractor;
  extractor.Run(options);
  frontEnd.ClearProgress();
  int code = GetExitCode();
  if (command == 'T' && code == 0 && !quietOutput) printf("All OK\n");
  // The summary appears only after success and only when the progress line is shown, that is on a
  // terminal without --quiet.
  if (code == 0 && frontEnd.ShowsProgress()) {
    fflush(stdout);
    PrintSummary(command == 'T' ? "Tested" : "Extracted", extractor.extractedFiles, extractor.extractedBytes,
                 command == 'T' ? nullptr : (folder.empty() ? "." : folder.c_str()), startMs);
  }
  return code;
}

}  // namespace

bool quietOutput = false;

void PrintSummary(const char* what, uint64_t files, int64_t bytes, const char* folder, int64_t startMs) {
  char count[32], size[24], time[24];
  FormatGrouped(count, sizeof count, files);
  FormatSize(size, sizeof size, bytes);
  // The duration is rounded to the nearest second: 1499 ms gives 1 and 1500 ms gives 2.
  FormatDuration(time, sizeof time, (ProgressLine::NowMs() - startMs + 500) / 1000);
  // The word is "file" for exactly 1 and "files" otherwise, including 0.
  fprintf(stderr, "%s %s file%s, %s", what, count, files == 1 ? "" : "s", size);
  if (folder != nullptr) {
    fputs(", into ", stderr);
    fflush(stderr);
    WriteSafe(2, folder);
  }
  fprintf(stderr, ", in %s\n", time);
}

int TestArchive(const std::string& archive, const char* password) {
  return RunExtraction(archive, 'T', "", OverwritePolicy::Never, password);
}

int ExtractArchive(const std::string& archive, const std::string& folder, OverwritePolicy overwrite,
                   const char* password) {
  return RunExtraction(archive, 'X', folder, overwrite, password);
}
