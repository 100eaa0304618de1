// Raw mode keeps ISIG, so Ctrl-C still raises SIGINT and the front end's
// handler decides; the read loop wakes through the handler's pipe.
#include "ui/posix/line_editor.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include "ui/posix/terminal_io.h"

namespace {

// A UTF-8 continuation byte has the form 10xxxxxx, so masking the top two bits and comparing with
// 0x80 separates it from ASCII and lead bytes. This is what keeps cursor moves, erasing,
// truncation and column counts on whole characters.
bool IsContinuation(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

}  // namespace

// Decodes the key at the front of the buffer. *used starts at 1, so single bytes, and an ESC that
// starts no sequence, consume one byte. Example: ESC '[' '3' '~' gives Delete with *used = 4.
EditKey DecodeKey(const char* b, int n, int* used) {
  *used = 1;
  // With no bytes nothing can be decided yet, so the caller is asked for more.
  if (n <= 0) return EditKey::NeedMore;
  uint8_t c = uint8_t(b[0]);
  switch (c) {
    case 1: return EditKey::Home;         // Ctrl-A
    case 2: return EditKey::Left;         // Ctrl-B
    case 4: return EditKey::EndOfInput;   // Ctrl-D
    case 5: return EditKey::End;          // Ctrl-E
    case 6: return EditKey::Right;        // Ctrl-F
    case 8: case 127: return EditKey::Backspace;
    case 9: return EditKey::Tab;
    case 10: case 13: return EditKey::Enter;
    case 11: return EditKey::KillToEnd;   // Ctrl-K
    case 21: return EditKey::KillToStart; // Ctrl-U
    case 23: return EditKey::KillWord;    // Ctrl-W
    case 27: break;
    // The other control bytes are dropped. Bytes 32 to 126 and every byte from 128 up, UTF-8 lead
    // and continuation bytes alike, are Text and are inserted one byte at a time.
    default: return c < 32 ? EditKey::Ignored : EditKey::Text;
  }
  // ESC [ ... final, or ESC O final.
  if (n < 2) return EditKey::NeedMore;
  // ESC followed by anything but '[' or 'O' is not taken as a sequence. Only the ESC is consumed,
  // so the next byte is decoded on its own.
  if (b[1] != '[' && b[1] != 'O') {
    *used = 1;
    return EditKey::Ignored;
  }
  int i = 2;
  while (i < n && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) ++i;
  // The parameter bytes ran to the end of the buffer without a final byte. With more than 14 of
  // them (i > 16) the whole buffer is discarded; otherwise the caller waits for more bytes.
  if (i >= n) return i > 16 ? (*used = n, EditKey::Ignored) : EditKey::NeedMore;
  *used = i + 1;
  char final = b[i];
  // atoi reads only the first parameter, so "3;5~" still gives 3 and deletes. For ESC O the final
  // byte sits at b + 2, atoi gives 0, and only the letter matters.
  int number = atoi(b + 2);
  switch (final) {
    case 'C': return EditKey::Right;
    case 'D': return EditKey::Left;
    case 'H': return EditKey::Home;
    case 'F': return EditKey::End;
    case '~':
      // Two numbers each are accepted for Home and End, so either form a terminal sends works.
      if (number == 1 || number == 7) return EditKey::Home;
      if (number == 4 || number == 8) return EditKey::End;
      if (number == 3) return EditKey::Delete;
      return EditKey::Ignored;
    default: return EditKey::Ignored;
  }
}

// The buffer starts as an empty string, so Insert has a terminator to move. The initial text
// leaves the cursor at its end.
LineBuffer::LineBuffer(const char* initial) {
  text_[0] = 0;
  Insert(initial);
}

// Inserts at the cursor and moves the cursor past the insertion. The text is cut so the whole
// line, terminator included, stays within kNarrowMax bytes.
void LineBuffer::Insert(const char* s) {
  int n = int(strlen(s));
  if (n > kNarrowMax - 1 - length_) n = kNarrowMax - 1 - length_;
  while (n > 0 && IsContinuation(s[n])) --n;  // never half a character
  // Shifts the tail and its terminator (hence + 1) right by n before the copy fills the gap.
  memmove(text_ + cursor_ + n, text_ + cursor_, size_t(length_ - cursor_ + 1));
  memcpy(text_ + cursor_, s, size_t(n));
  length_ += n;
  cursor_ += n;
}

void LineBuffer::Apply(EditKey key, char ch) {
  // Removes bytes [from, to) by shifting the tail and terminator left, and leaves the cursor at
  // from.
  auto erase = [&](int from, int to) {
    memmove(text_ + from, text_ + to, size_t(length_ - to + 1));
    length_ -= to - from;
    cursor_ = from;
  };
  // Steps back one byte, then over continuation bytes to the character's lead byte. The callers
  // only call it with at > 0.
  auto previous = [&](int at) {
    do --at; while (at > 0 && IsContinuation(text_[at]));
    return at;
  };
  auto next = [&](int at) {
    do ++at; while (at < length_ && IsContinuation(text_[at]));
    return at;
  };
  switch (key) {
    // One byte per Text key: a multibyte character arrives as several Text keys in a row. When the
    // buffer is full, the byte is dropped.
    case EditKey::Text: {
      char one[2] = {ch, 0};
      if (length_ < kNarrowMax - 1) {
        memmove(text_ + cursor_ + 1, text_ + cursor_, size_t(length_ - cursor_ + 1));
        text_[cursor_] = one[0];
        ++length_;
        ++cursor_;
      }
      break;
    }
    case EditKey::Left: if (cursor_ > 0) cursor_ = previous(cursor_); break;
    case EditKey::Right: if (cursor_ < length_) cursor_ = next(cursor_); break;
    case EditKey::Home: cursor_ = 0; break;
    case EditKey::End: cursor_ = length_; break;
    case EditKey::Backspace: if (cursor_ > 0) erase(previous(cursor_), cursor_); break;
    case EditKey::Delete: if (cursor_ < length_) erase(cursor_, next(cursor_)); break;
    case EditKey::KillToStart: erase(0, cursor_); break;
    case EditKey::KillToEnd:
      // Ends the string at the cursor. The bytes after it stay in the array but lie beyond
      // length_.
      text_[cursor_] = 0;
      length_ = cursor_;
      break;
    case EditKey::KillWord: {  // back over spaces, then over the word (a "/" ends it too)
      int at = cursor_;
      while (at > 0 && text_[at - 1] == ' ') --at;
      // Example: "cd /usr/lib/" with the cursor at the end. There are no spaces to skip, the
      // trailing '/' is stepped over, then "lib" is passed until the '/' before it, so "lib/" is
      // erased.
      if (at > 0 && text_[at - 1] == '/') --at;
      while (at > 0 && text_[at - 1] != ' ' && text_[at - 1] != '/') --at;
      erase(at, cursor_);
      break;
    }
    default: break;
  }
}

// Counts every byte that is not a continuation byte, one column per character, without telling
// wide characters from narrow ones.
int LineBuffer::CursorColumns() const {
  int n = 0;
  for (int i = 0; i < cursor_; ++i) n += !IsContinuation(text_[i]);
  return n;
}

int LineBuffer::Columns() const {
  int n = 0;
  for (int i = 0; i < length_; ++i) n += !IsContinuation(text_[i]);
  return n;
}

// Writes to out the text to append after prefix. Example: prefix "D" with "Documents" and
// "Downloads" compares from byte 1, stops at 'c' against 'w', and gives "o" with 2 matches. Prefix
// "d" with only "docs" gives "ocs/".
void CommonCompletion(const char* prefix, const char* const* names, int count, char* out, int size,
                      int* matches) {
  out[0] = 0;
  *matches = 0;
  size_t p = strlen(prefix);
  const char* first = nullptr;
  size_t common = 0;
  for (int i = 0; i < count; ++i) {
    if (strncmp(names[i], prefix, p) != 0) continue;
    if (++*matches == 1) {
      first = names[i];
      common = strlen(first);
    } else {
      size_t k = p;
      while (k < common && names[i][k] == first[k]) ++k;
      common = k;
    }
  }
  // No name starts with prefix: out stays empty and *matches is 0.
  if (first == nullptr) return;
  while (common > p && IsContinuation(first[common])) --common;  // whole characters only
  int n = 0;
  // Two bytes stay free, for a possible "/" and the terminator.
  for (size_t k = p; k < common && n < size - 2; ++k) out[n++] = first[k];
  if (*matches == 1 && n < size - 1) out[n++] = '/';
  out[n] = 0;
}

namespace {

// Typed text shown back: control characters never reach the terminal.
void WriteTyped(int fd, const char* s) {
  char buffer[256];
  size_t n = 0;
  for (; *s != 0; ++s) {
    // Control bytes and DEL become '?'. Bytes from 128 up pass unchanged, so UTF-8 text shows as
    // typed.
    buffer[n++] = uint8_t(*s) < 32 || *s == 127 ? '?' : *s;
    if (n == sizeof buffer) {
      WriteAll(fd, buffer, n);
      n = 0;
    }
  }
  WriteAll(fd, buffer, n);
}

// Switches a terminal to non-canonical input without echo for its lifetime and restores the saved
// settings on destruction. ISIG stays set. With VMIN 1 and VTIME 0, read waits for at least one
// byte. If tcgetattr or tcsetattr fails, on_ stays false and nothing is restored.
class RawMode {
 public:
  explicit RawMode(int fd) : fd_(fd) {
    if (tcgetattr(fd, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    on_ = tcsetattr(fd, TCSANOW, &raw) == 0;
  }
  ~RawMode() {
    if (on_) tcsetattr(fd_, TCSANOW, &saved_);
  }
  bool On() const { return on_; }

 private:
  int fd_;
  termios saved_;
  bool on_ = false;
};

// Waits for input; false when the wake pipe fired (Ctrl-C).
bool WaitForInput(int inFd, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{inFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // A negative wakeFd polls only the input. The -1 timeout blocks until something happens.
    int ready = poll(fds, wakeFd >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) {
      // A signal interrupted poll. With a pipe, polling again shows whether the handler wrote to
      // it; without one, true is returned and the following read decides.
      if (wakeFd >= 0) continue;  // the pipe tells whether it was Ctrl-C
      return true;
    }
    // When the pipe and the input are ready together, the pipe wins. Other poll failures return
    // true, and the read that follows reports them.
    if (ready > 0 && wakeFd >= 0 && (fds[1].revents & POLLIN)) return false;
    return true;
  }
}

// The folders in the folder part of text (up to its last "/"), whose names
// start with the rest; adds the completion to line.
void CompleteFolder(LineBuffer* line, int outFd, const char* prompt) {
  char before[kNarrowMax];
  // Only the text before the cursor is completed, and Insert puts the completion at the cursor.
  CopyText(before, line->Text(), line->Cursor() + 1 < kNarrowMax ? line->Cursor() + 1 : kNarrowMax);
  const char* slash = strrchr(before, '/');
  char folder[kNarrowMax];
  const char* prefix = before;
  if (slash == nullptr) {
    CopyText(folder, ".", sizeof folder);
  } else {
    prefix = slash + 1;
    int n = int(slash - before);
    // Only "~" alone or "~/..." is replaced by HOME; "~name/" is used as written.
    if (before[0] == '~' && (n == 1 || before[1] == '/') && getenv("HOME") != nullptr) {
      CopyText(folder, getenv("HOME"), sizeof folder);
      char rest[kNarrowMax];
      CopyText(rest, before + 1, n < kNarrowMax ? n : kNarrowMax);
      AppendText(folder, rest, sizeof folder);
    } else {
      // A slash at the very start lists the root. Otherwise the text up to the last slash names
      // the folder.
      CopyText(folder, n == 0 ? "/" : before, n == 0 ? 2 : (n + 1 < kNarrowMax ? n + 1 : kNarrowMax));
    }
  }
  DIR* dir = opendir(folder);
  if (dir == nullptr) return;
  constexpr int kMaxNames = 512;
  char* names[kMaxNames];
  int count = 0;
  while (dirent* e = readdir(dir)) {
    // At most 512 matching folders are gathered; the rest of the directory is not read.
    if (count == kMaxNames) break;
    const char* name = e->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (name[0] == '.' && prefix[0] != '.') continue;  // hidden unless asked for
    if (strncmp(name, prefix, strlen(prefix)) != 0) continue;
    bool isFolder = e->d_type == DT_DIR;
    // d_type can be unknown, and a link may lead to a folder, so fstatat, which follows links,
    // decides those entries.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      isFolder = fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (!isFolder) continue;
    // The names are copied because readdir's entries are gone after closedir. A failed strdup just
    // drops that name.
    names[count] = strdup(name);
    if (names[count] != nullptr) ++count;
  }
  closedir(dir);
  char add[kNarrowMax];
  int matches = 0;
  CommonCompletion(prefix, names, count, add, sizeof add, &matches);
  if (add[0] != 0) {
    line->Insert(add);
  } else if (matches > 1) {  // nothing in common to add: show the choices
    WriteText(outFd, "\r\n");
    for (int i = 0; i < count; ++i) {
      WriteTyped(outFd, names[i]);
      WriteText(outFd, "/  ");
    }
    WriteText(outFd, "\r\n");
    // The read loop's Redraw then writes the prompt and the line again below the list.
    WriteText(outFd, prompt);
  } else {
    // No folder matches: ring the bell.
    WriteText(outFd, "\a");
  }
  for (int i = 0; i < count; ++i) free(names[i]);
}

// Goes back to column 0, writes the prompt and the line, and erases what is left of a longer
// earlier line. It then moves left over the characters after the cursor. Example: "héllo" with the
// cursor after "h" gives 5 − 1 = 4, so ESC[4D is sent.
void Redraw(int outFd, const char* prompt, const LineBuffer& line) {
  WriteText(outFd, "\r");
  WriteText(outFd, prompt);
  WriteTyped(outFd, line.Text());
  WriteText(outFd, "\x1b[K");
  int back = line.Columns() - line.CursorColumns();
  if (back > 0) {
    char move[16];
    FormatText(move, sizeof move, "\x1b[%dD", back);
    WriteText(outFd, move);
  }
}

}  // namespace

LineResult ReadEditedLine(int inFd, int outFd, int wakeFd, const char* prompt, char* out, int size,
                          bool folders, const char* initial) {
  // Raw mode lasts for this call only; the destructor restores it on every return.
  RawMode raw(inFd);
  LineBuffer line(initial);
  Redraw(outFd, prompt, line);
  // pending keeps undecoded bytes between reads, so an escape sequence split across two reads is
  // still recognised.
  char pending[32];
  int have = 0;
  LineResult result = LineResult::Ok;
  for (;;) {
    if (!WaitForInput(inFd, wakeFd)) {
      result = LineResult::Interrupted;
      break;
    }
    ssize_t r = read(inFd, pending + have, sizeof pending - size_t(have));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // At the end of input or on a read error, a non-empty line counts as entered.
      result = line.Length() > 0 ? LineResult::Ok : LineResult::EndOfInput;
      break;
    }
    have += int(r);
    bool done = false;
    while (have > 0 && !done) {
      int used = 0;
      EditKey key = DecodeKey(pending, have, &used);
      if (key == EditKey::NeedMore && have < int(sizeof pending)) break;
      // A full buffer that is still an incomplete sequence is thrown away whole, so decoding can
      // never stall.
      if (key == EditKey::NeedMore) key = EditKey::Ignored, used = have;
      // The byte is taken before the shift; a Text key is always exactly this one byte.
      char ch = pending[0];
      memmove(pending, pending + used, size_t(have - used));
      have -= used;
      switch (key) {
        case EditKey::Enter: done = true; break;
        case EditKey::EndOfInput:
          if (line.Length() == 0) {
            result = LineResult::EndOfInput;
            done = true;
          } else {
            line.Apply(EditKey::Delete);
          }
          break;
        case EditKey::Tab:
          if (folders) CompleteFolder(&line, outFd, prompt);
          break;
        default: line.Apply(key, ch); break;
      }
      // Bytes still pending after Enter are dropped when the function returns.
      if (!done) Redraw(outFd, prompt, line);
    }
    if (done) break;
  }
  WriteText(outFd, "\r\n");
  // EndOfInput and Interrupted both leave out empty.
  CopyText(out, result == LineResult::Ok ? line.Text() : "", size);
  return result;
}

// Reads one byte in raw mode. It returns -2 when the wake pipe fires, -1 at the end of input, on a
// read error or on Ctrl-D (byte 4), and otherwise the byte as 0 to 255.
int ReadKey(int inFd, int wakeFd) {
  RawMode raw(inFd);
  for (;;) {
    if (!WaitForInput(inFd, wakeFd)) return -2;
    char c;
    ssize_t r = read(inFd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || c == 4) return -1;
    return uint8_t(c);
  }
}
