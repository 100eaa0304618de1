// The registry file of the Linux module. Values are few and small, so the file
// is read whole and written whole; a value never grows it past kMaxFileSize.
#include "app/posix/registry_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/charset.h"

namespace {

// Reading stops at this size (1 << 20 = 1,048,576 bytes), and a write whose new text would exceed
// it fails, so the whole file always fits in memory at once.
constexpr int kMaxFileSize = 1 << 20;

// XDG_CONFIG_HOME counts only when it is absolute, since a relative or empty value falls back to
// HOME; for example, with HOME=/home/u and no XDG_CONFIG_HOME the folder is "/home/u/.config". The
// result is false only when HOME is unset or empty.
bool ConfigFolder(char* out, int size) {
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    CopyText(out, config, size);
    return true;
  }
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] == 0) return false;
  FormatText(out, size, "%s/.config", home);
  return true;
}

// The result is true whenever the file opens, even if a read error or the size cap cut the text
// short. A missing file gives false and leaves out untouched, which the writer treats as an empty
// file.
bool ReadWhole(const char* path, GrowArray<char>* out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A chunk that would cross the cap ends the reading, so the text keeps only whole chunks and
    // stays at or below the cap.
    if (out->Size() + int(n) > kMaxFileSize) break;
    out->Append(buffer, int(n));
  }
  close(fd);
  return true;
}

// This escapes exactly the three characters that ParseRegistryLine treats specially, so a value
// such as "a=b" is stored as a\=b and reads back unchanged.
void AppendEscaped(const char* s, GrowArray<char>* out) {
  for (; *s != 0; ++s) {
    if (*s == '\\') out->Append("\\\\", 2);
    else if (*s == '=') out->Append("\\=", 2);
    else if (*s == '\n') out->Append("\\n", 2);
    else out->Append(*s);
  }
}

// Key and value name are joined with one backslash. Lookups build the same form, so the comparison
// is made against the unescaped name that ParseRegistryLine returns.
void FullName(const char* key, const char* name, char* out, int size) {
  FormatText(out, size, "%s\\%s", key, name);
}

}  // namespace

bool RegistryFilePath(char* out, int size) {
  char folder[kNarrowMax];
  if (!ConfigFolder(folder, sizeof folder)) return false;
  FormatText(out, size, "%s/zubpak-sfx/registry", folder);
  return true;
}

// This is a single pass: characters go to name until the first unescaped '='. After that
// everything goes to data, so a later '=' is kept as it is. Each part is cut at its buffer size
// minus one. For example, the text k\\v=d\=e gives name "k\v" and data "d=e".
bool ParseRegistryLine(const char* line, int length, char* name, int nameSize, char* data, int dataSize) {
  char* out = name;
  int n = 0, limit = nameSize;
  bool inName = true;
  for (int i = 0; i < length; ++i) {
    char c = line[i];
    // A backslash at the end of the line, or before any other character, is copied as itself, and
    // the next character is then handled normally.
    if (c == '\\' && i + 1 < length) {
      char e = line[i + 1];
      if (e == '\\' || e == '=') c = e, ++i;
      else if (e == 'n') c = '\n', ++i;
    } else if (c == '=' && inName) {
      // The copy guard keeps n at most limit-1, so this index stays in range as long as each
      // buffer has at least one byte.
      out[n < limit ? n : limit - 1] = 0;
      inName = false;
      out = data, n = 0, limit = dataSize;
      continue;
    }
    if (n < limit - 1) out[n++] = c;
  }
  out[n < limit ? n : limit - 1] = 0;
  return !inName;
}

// Both parts are escaped and only the joining '=' is left bare, so ParseRegistryLine splits at
// exactly that character.
void FormatRegistryLine(const char* key, const char* name, const char* data, GrowArray<char>* out) {
  char full[kNarrowMax * 2];
  FullName(key, name, full, sizeof full);
  AppendEscaped(full, out);
  out->Append('=');
  AppendEscaped(data, out);
  out->Append('\n');
}

// Every line is scanned and names are compared with CompareNames. If either parse buffer cannot be
// allocated, the loop never runs and the result is false.
bool ReadRegistryValue(const char* key, const char* name, char* out, int size) {
  char path[kNarrowMax], wanted[kNarrowMax * 2];
  if (!RegistryFilePath(path, sizeof path)) return false;
  GrowArray<char> text;
  if (!ReadWhole(path, &text)) return false;
  FullName(key, name, wanted, sizeof wanted);
  char* lineName = static_cast<char*>(malloc(kNarrowMax * 2));
  char* lineData = static_cast<char*>(malloc(kNarrowMax));
  bool found = false;
  for (int start = 0; lineName != nullptr && lineData != nullptr && start < text.Size();) {
    int end = start;
    while (end < text.Size() && text[end] != '\n') ++end;
    if (ParseRegistryLine(text.Data() + start, end - start, lineName, kNarrowMax * 2, lineData, kNarrowMax) &&
        CompareNames(lineName, wanted) == 0) {
      CopyText(out, lineData, size);
      found = true;  // the last line of a name wins, as a later write would
    }
    // end + 1 steps past the line feed. A last line without one ends the loop because start then
    // passes Size().
    start = end + 1;
  }
  free(lineName);
  free(lineData);
  return found;
}

// Every old line is copied except empty lines and lines naming the same value; the new line is
// then appended at the end. The text is written to a new file that is renamed over the old one, so
// readers see either the whole old file or the whole new one.
bool WriteRegistryValue(const char* key, const char* name, const char* data) {
  char path[kNarrowMax], folder[kNarrowMax], wanted[kNarrowMax * 2];
  if (!ConfigFolder(folder, sizeof folder) || !RegistryFilePath(path, sizeof path)) return false;
  // The results of both mkdir calls are ignored: an existing folder is expected here, and a real
  // failure shows up when the temporary file cannot be opened.
  mkdir(folder, 0700);
  AppendText(folder, "/zubpak-sfx", sizeof folder);
  mkdir(folder, 0700);
  GrowArray<char> old, text;
  ReadWhole(path, &old);
  FullName(key, name, wanted, sizeof wanted);
  char* lineName = static_cast<char*>(malloc(kNarrowMax * 2));
  char* lineData = static_cast<char*>(malloc(kNarrowMax));
  if (lineName == nullptr || lineData == nullptr) {
    free(lineName);
    free(lineData);
    return false;
  }
  for (int start = 0; start < old.Size();) {
    int end = start;
    while (end < old.Size() && old[end] != '\n') ++end;
    bool same = ParseRegistryLine(old.Data() + start, end - start, lineName, kNarrowMax * 2, lineData,
                                  kNarrowMax) &&
                CompareNames(lineName, wanted) == 0;
    // A line without an '=' fails to parse and is therefore kept as it was; only lines matching
    // the wanted name are dropped.
    if (!same && end > start) {
      text.Append(old.Data() + start, end - start);
      text.Append('\n');
    }
    start = end + 1;
  }
  free(lineName);
  free(lineData);
  FormatRegistryLine(key, name, data, &text);
  if (text.Size() > kMaxFileSize) return false;
  char temporary[kNarrowMax + 32];
  // The process id in the name gives two writers running at once separate temporaries; the later
  // rename wins.
  FormatText(temporary, sizeof temporary, "%s.%d.new", path, int(getpid()));
  // O_NOFOLLOW refuses a link at the temporary's name, and mode 0600 leaves the file to its owner.
  // O_TRUNC clears what an earlier run with the same process id left behind.
  int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (int done = 0; done < text.Size();) {
    ssize_t w = write(fd, text.Data() + done, size_t(text.Size() - done));
    if (w < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as a failure, so the loop cannot spin forever.
    if (w <= 0) {
      ok = false;
      break;
    }
    done += int(w);
  }
  // close is checked because a write error may only show there. The rename runs only when
  // everything before it succeeded; otherwise the temporary is removed and the old file stays.
  ok = close(fd) == 0 && ok && rename(temporary, path) == 0;
  if (!ok) unlink(temporary);
  return ok;
}
