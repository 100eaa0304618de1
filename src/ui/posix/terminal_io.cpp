// Whole writes, safe text and Ctrl-C for the terminal programs.
#include "ui/posix/terminal_io.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// Set only by OnInterrupt and cleared only by TakeInterrupt; volatile sig_atomic_t lets the
// handler's write be seen by code it interrupted.
volatile sig_atomic_t interrupted = 0;
int wakePipe[2] = {-1, -1};

// Does only async-signal-safe work: sets the flag and writes one byte to the pipe. errno is saved
// and restored because write may change it under the interrupted code.
void OnInterrupt(int) {
  int saved = errno;
  interrupted = 1;
  if (wakePipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(wakePipe[1], &b, 1);
    (void)ignored;
  }
  errno = saved;
}

}  // namespace

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    // A write cut short by a signal is retried; a partial write advances p and retries the rest.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

void WriteText(int fd, const char* s) { WriteAll(fd, s, strlen(s)); }

void WriteSafe(int fd, const char* text) {
  char buffer[1024];
  size_t n = 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  for (; *s != 0; ++s) {
    uint8_t c = *s;
    // A CR directly before LF is dropped, so CRLF text comes out as plain LF.
    if (c == '\r' && s[1] == '\n') continue;
    bool control = (c < 32 && c != '\n' && c != '\t') || c == 0x7F;
    // A two-byte C1 sequence becomes a single "?", and its second byte is skipped.
    if (c == 0xC2 && s[1] >= 0x80 && s[1] <= 0x9F) {  // C1 controls in UTF-8
      control = true;
      ++s;
    }
    buffer[n++] = control ? '?' : char(c);
    // The full 1024-byte buffer is flushed and reused, so text of any length goes out in chunks.
    if (n == sizeof buffer) {
      WriteAll(fd, buffer, n);
      n = 0;
    }
  }
  WriteAll(fd, buffer, n);
}

void MakeSafe(const char* text, char* out, int size) {
  int n = 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  // At most size - 1 bytes are written, and the rest is cut off; with size 0 nothing is written.
  for (; *s != 0 && n < size - 1; ++s) {
    uint8_t c = *s;
    bool control = c < 32 || c == 0x7F;
    if (c == 0xC2 && s[1] >= 0x80 && s[1] <= 0x9F) {
      control = true;
      ++s;
    }
    out[n++] = control ? '?' : char(c);
  }
  if (size > 0) out[n] = 0;
}

void CatchInterrupts() {
  // The pipe is made once. Non-blocking keeps the handler's write from stalling and ends
  // TakeInterrupt's drain loop. If pipe2 fails, both ends stay -1 and the handler skips the write.
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);  // no SA_RESTART: a waiting read returns
}

bool InterruptPending() { return interrupted != 0; }

// Clears the flag, then empties the pipe so InterruptWakeFd stops being readable until the next
// Ctrl-C.
bool TakeInterrupt() {
  bool was = interrupted != 0;
  interrupted = 0;
  char drain[64];
  if (wakePipe[0] >= 0)
    while (read(wakePipe[0], drain, sizeof drain) > 0) {
    }
  return was;
}

int InterruptWakeFd() { return wakePipe[0]; }
