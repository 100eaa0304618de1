// Password prompts and files.
#include "zubpak/cli/password_prompt.h"

#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/base.h"
#include "ui/posix/terminal_front_end.h"
#include "zubpak/format/encryption.h"

bool ReadPasswordFromTerminal(const char* prompt, char* out, int size, const char* name) {
  termios saved;
  bool restore = false;
  // When standard input is not a terminal, tcgetattr fails, the read goes ahead with echo left as
  // it is, and restore stays false.
  if (tcgetattr(0, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // ECHONL still echoes the final newline, so the cursor moves on after Enter.
    quiet.c_lflag |= ECHONL;
    restore = tcsetattr(0, TCSANOW, &quiet) == 0;
  }
  fputs(prompt, stderr);
  fflush(stderr);
  if (name != nullptr) {
    WriteSafe(2, name);
    fputs(": ", stderr);
    fflush(stderr);
  }
  int n = 0;
  bool ok = true, tooLong = false;
  for (;;) {
    char c;
    ssize_t r = read(0, &c, 1);
    // A read cut by a signal, such as Ctrl-C, fails the prompt even when bytes were already typed.
    if (r < 0 && errno == EINTR) {
      ok = false;
      break;
    }
    if (r <= 0) {
      // End of input counts as a password only when at least one byte came before it.
      ok = n > 0;
      break;
    }
    if (c == '\n') break;
    // One byte is kept for the terminator: with size 8, at most 7 bytes are stored. Longer input
    // is still read up to the newline, then rejected.
    if (n < size - 1) out[n++] = c;
    else tooLong = true;
    c = 0;
  }
  out[n] = 0;
  // Strips a trailing carriage return.
  if (n > 0 && out[n - 1] == '\r') out[--n] = 0;
  if (restore) tcsetattr(0, TCSANOW, &saved);
  // No Enter was echoed, so a newline is printed to end the prompt line.
  if (!ok) fputs("\n", stderr);
  if (tooLong) {
    fprintf(stderr, "zubpak: a password has at most %d bytes\n", size - 1);
    ok = false;
  }
  if (!ok || n == 0) {
    SecureWipe(out, size_t(size));
    return false;
  }
  return true;
}

bool ReadPasswordFile(const char* path, char* out, int size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "zubpak: cannot open the password file %s: %s\n", path, strerror(errno));
    return false;
  }
  // The two extra bytes leave room for "\r\n". Only this much of the file is read, and a longer
  // first line fails the size check.
  char buffer[kPasswordMax + 2];
  size_t n = 0;
  while (n < sizeof buffer) {
    ssize_t r = read(fd, buffer + n, sizeof buffer - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += size_t(r);
  }
  close(fd);
  size_t end = 0;
  while (end < n && buffer[end] != '\n') ++end;
  if (end > 0 && buffer[end - 1] == '\r') --end;
  bool ok = true;
  if (end == 0) {
    fprintf(stderr, "zubpak: the password file %s holds no password on its first line\n", path);
    ok = false;
  } else if (end > size_t(size - 1)) {
    fprintf(stderr, "zubpak: a password has at most %d bytes\n", size - 1);
    ok = false;
  } else {
    memcpy(out, buffer, end);
    out[end] = 0;
  }
  // The stack copy is wiped on success and on failure.
  SecureWipe(buffer, sizeof buffer);
  return ok;
}
