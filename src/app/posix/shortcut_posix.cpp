// Shortcuts on Linux: freedesktop .desktop files. D goes to the desktop folder
// (xdg-user-dir DESKTOP, else ~/Desktop), P and S to the applications folder of
// XDG_DATA_HOME, T to the autostart folder of XDG_CONFIG_HOME.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/posix/command_words.h"
#include "fs/paths.h"
#include "app/posix/desktop_entry.h"
#include "app/script.h"
#include "platform/posix/os_path.h"

// This is passed to posix_spawnp so that xdg-user-dir sees this process's environment.
extern char** environ;

namespace {

void Append(GrowArray<char>* out, const char* s) { out->Append(s, int(strlen(s))); }

// The general escapes of string values.
void AppendValue(GrowArray<char>* out, const char* s) {
  // Backslash, line feed, carriage return and tab become two-character escapes. Any other byte
  // below 32 becomes '?', because a value cannot hold it; for example, byte 0x1B is written as
  // "?".
  for (; *s != 0; ++s) {
    switch (*s) {
      case '\\': Append(out, "\\\\"); break;
      case '\n': Append(out, "\\n"); break;
      case '\r': Append(out, "\\r"); break;
      case '\t': Append(out, "\\t"); break;
      default: out->Append(uint8_t(*s) < 32 ? '?' : *s); break;
    }
  }
}

// One Exec argument: quoted when it holds a reserved character; "%" doubled.
void AppendExecArgument(GrowArray<char>* out, const char* arg) {
  // An argument is quoted when it is empty, so that it stays an argument, or when it holds a
  // reserved character. For example, /home/u/My App becomes "/home/u/My App" and a$b becomes
  // "a\$b".
  bool quote = arg[0] == 0 || strpbrk(arg, " \t\n\"'\\><~|&;$*?#()`") != nullptr;
  GrowArray<char> word;
  if (quote) word.Append('"');
  for (const char* p = arg; *p != 0; ++p) {
    if (*p == '%') {
      Append(&word, "%%");
      continue;
    }
    // Inside quotes, these four characters need a backslash before them.
    if (quote && strchr("\"`$\\", *p) != nullptr) word.Append('\\');
    word.Append(*p);
  }
  if (quote) word.Append('"');
  // The terminator lets AppendValue read the word as a C string. AppendValue then doubles the
  // backslashes added above, giving the two escaping layers that Exec needs: a\b becomes "a\\b"
  // and is written as "a\\\\b".
  word.Append('\0');
  AppendValue(out, word.Data());
}

// On a failed conversion the result is an empty string, so the field is written empty rather than
// with leftover text.
void SystemForm(const char* path, char* out, int size) {
  if (!PosixPath(path, nullptr, out, size)) out[0] = 0;
}

// The variable counts only when it is absolute; otherwise the path is HOME/fallback/rest. For
// example, with HOME=/home/u and no XDG_DATA_HOME the result is /home/u/.local/share/applications.
// The result is false when HOME is not absolute either.
bool HomeRelative(const char* variable, const char* fallback, const char* rest, char* out, int size) {
  const char* base = getenv(variable);
  if (base != nullptr && base[0] == '/') {
    FormatText(out, size, "%s/%s", base, rest);
  } else {
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] != '/') return false;
    FormatText(out, size, "%s/%s/%s", home, fallback, rest);
  }
  return true;
}

// The output of "xdg-user-dir DESKTOP"; false when it cannot be run.
bool DesktopFromXdg(char* out, int size) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 gives the child a standard output without close-on-exec, while both pipe ends themselves
  // close at exec.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  const char* argv[] = {"xdg-user-dir", "DESKTOP", nullptr};
  pid_t pid;
  int started = posix_spawnp(&pid, "xdg-user-dir", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read sees end-of-file once the child exits, instead of
  // blocking.
  close(pipeFds[1]);
  int n = 0;
  if (started == 0) {
    ssize_t r;
    while (n < size - 1 && ((r = read(pipeFds[0], out + n, size_t(size - 1 - n))) > 0 || (r < 0 && errno == EINTR)))
      if (r > 0) n += int(r);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Output from a child that did not exit with status 0 is discarded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) n = 0;
  }
  close(pipeFds[0]);
  while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r')) --n;
  out[n] = 0;
  // Trailing line ends have been removed; only an absolute path is accepted.
  return n > 0 && out[0] == '/';
}

}  // namespace

bool StartsShortcutArguments(char c) { return c == ' '; }

const char* ShortcutExtension() { return ".desktop"; }

bool ShortcutFolder(char kind, char* out, int size) {
  bool ok;
  if (kind == 'P' || kind == 'S') {
    ok = HomeRelative("XDG_DATA_HOME", ".local/share", "applications", out, size);
  } else if (kind == 'T') {
    ok = HomeRelative("XDG_CONFIG_HOME", ".config", "autostart", out, size);
  } else {
    ok = DesktopFromXdg(out, size);
    if (!ok) {
      const char* home = getenv("HOME");
      ok = home != nullptr && home[0] == '/';
      if (ok) FormatText(out, size, "%s/Desktop", home);
    }
  }
  if (!ok) return false;
  SlashesToBackslashes(out, nullptr, 0);
  AppendText(out, "\\", size);
  return true;
}

// Exec is the target in system form followed by the words of spec.arguments, split as a command
// line and re-quoted one by one. For example, -x "a b" stays -x "a b". Path, Comment and Icon are
// written only when they are non-empty.
void FormatDesktopEntry(const ShortcutSpec& spec, GrowArray<char>* out) {
  char path[kNarrowMax];
  Append(out, "[Desktop Entry]\nType=Application\nName=");
  AppendValue(out, spec.name);
  Append(out, "\nExec=");
  SystemForm(spec.target, path, sizeof path);
  AppendExecArgument(out, path);
  if (spec.arguments[0] != 0) {
    // The buffer is sized for a script line plus one terminator for each of the 256 words, as
    // StartProgram's is.
    static char buffer[kScriptLineSize + 256];
    const char* words[256];
    int count = SplitCommandWords(spec.arguments, buffer, sizeof buffer, words, 256);
    for (int i = 0; i < count; ++i) {
      out->Append(' ');
      AppendExecArgument(out, words[i]);
    }
  }
  Append(out, "\n");
  if (spec.workFolder[0] != 0) {
    SystemForm(spec.workFolder, path, sizeof path);
    Append(out, "Path=");
    AppendValue(out, path);
    Append(out, "\n");
  }
  if (spec.description[0] != 0) {
    Append(out, "Comment=");
    AppendValue(out, spec.description);
    Append(out, "\n");
  }
  if (spec.icon[0] != 0) {
    Append(out, "Icon=");
    AppendValue(out, spec.icon);
    Append(out, "\n");
  }
}

// The function silently gives up when the path cannot be converted or opened; O_TRUNC replaces the
// contents of an existing launcher.
void WriteShortcut(const ShortcutSpec& spec) {
  char path[kNarrowMax];
  if (!PosixPath(spec.path, nullptr, path, sizeof path)) return;
  GrowArray<char> text;
  FormatDesktopEntry(spec, &text);
  // Launchers on a desktop must be executable to start; the last component is
  // never followed when it is a link.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0) return;
  // A write error stops the loop, and the file keeps only what was written so far.
  for (int done = 0; done < text.Size();) {
    ssize_t w = write(fd, text.Data() + done, size_t(text.Size() - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += int(w);
  }
  close(fd);
}
