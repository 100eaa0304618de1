// The terminal renderer of the window texts. One forward pass over the input:
// characters are checked and decoded at once, collected into the current word,
// and words are placed on lines of the given width. Every search (the end of a
// tag, a comment, a style or script element) moves forward and never comes
// back, so the work is linear in the input whatever it holds.
#include "ui/terminal_html.h"

#include <cstring>

#include "ui/html_text.h"

namespace {

constexpr int kMaxLevels = 16;     // nested lists and quotes laid out; deeper ones share the last
constexpr int kMaxHref = 1024;     // bytes of a link's address shown
constexpr int kTabWidth = 8;
constexpr int kMaxBlank = 100;     // empty lines in a row
constexpr int kMaxCount = 1000000; // nesting counters saturate here
constexpr uint8_t kBold = 1, kUnderline = 2;

struct Entity {
  const char* name;
  uint32_t code;
};
const Entity kEntities[] = {
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},     {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013},  {"laquo", 0xAB},   {"raquo", 0xBB},   {"lsquo", 0x2018},
    {"rsquo", 0x2019}, {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"bull", 0x2022},  {"middot", 0xB7},
    {"deg", 0xB0},     {"euro", 0x20AC},   {"pound", 0xA3},   {"yen", 0xA5},     {"cent", 0xA2},
    {"sect", 0xA7},    {"para", 0xB6},     {"times", 0xD7},   {"divide", 0xF7},  {"plusmn", 0xB1},
    {"auml", 0xE4},    {"ouml", 0xF6},     {"uuml", 0xFC},    {"Auml", 0xC4},    {"Ouml", 0xD6},
    {"Uuml", 0xDC},    {"szlig", 0xDF},    {"eacute", 0xE9},  {"egrave", 0xE8},  {"ecirc", 0xEA},
    {"aacute", 0xE1},  {"agrave", 0xE0},   {"acirc", 0xE2},   {"ccedil", 0xE7},  {"iacute", 0xED},
    {"oacute", 0xF3},  {"uacute", 0xFA},   {"ntilde", 0xF1},  {"Eacute", 0xC9},  {"iexcl", 0xA1},
    {"iquest", 0xBF},  {"shy", 0xAD},      {"rarr", 0x2192},  {"larr", 0x2190},
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Case-insensitive: does p begin with the lowercase word w?
bool StartsWith(const char* p, const char* w) {
  for (; *w != 0; ++p, ++w)
    if (Lower(*p) != *w) return false;
  return true;
}

// Encodes a code point as UTF-8; controls (C0, DEL, C1) become "?", and what is
// no character (surrogates, beyond U+10FFFF, zero) becomes U+FFFD.
int EncodeUtf8(uint32_t c, char* out) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = '?';
  if (c == 0 || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out[0] = char(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = char(0xC0 | (c >> 6));
    out[1] = char(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (c >> 18));
  out[1] = char(0x80 | ((c >> 12) & 0x3F));
  out[2] = char(0x80 | ((c >> 6) & 0x3F));
  out[3] = char(0x80 | (c & 0x3F));
  return 4;
}

// Decodes one character of the input at p: its code point and its length in
// bytes. A byte that does not start a valid UTF-8 sequence is one character,
// decoded as 0xFFFFFFFF (shown as "?").
int DecodeUtf8(const char* p, uint32_t* code) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(p);
  uint8_t b = s[0];
  *code = 0xFFFFFFFF;
  if (b < 0x80) {
    *code = b;
    return 1;
  }
  int n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0) return 1;
  uint8_t low = 0x80, high = 0xBF;  // the second byte's range rules out overlong and surrogate forms
  if (b == 0xE0) low = 0xA0;
  if (b == 0xED) high = 0x9F;
  if (b == 0xF0) low = 0x90;
  if (b == 0xF4) high = 0x8F;
  if (s[1] < low || s[1] > high) return 1;
  uint32_t c = b & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 1;
    c = (c << 6) | (s[i] & 0x3F);
  }
  *code = c;
  return n;
}

class Renderer {
 public:
  Renderer(int width, bool styled, GrowArray<char>* out) : width_(width), styled_(styled), out_(out) {}

  void RenderHtml(const char* p);
  void RenderPlain(const char* p);
  int Finish() {
    Break(0);
    return lines_;
  }

 private:
  struct Level {
    bool list;      // a list (else a quote)
    bool ordered;
    int counter;    // the next number of an ordered list
    int itemWidth;  // width of the current item's bullet or number, with its space
  };

  // Characters and words.
  void AddChar(uint32_t code);
  void AddBytes(const char* bytes, int n, uint8_t style);
  void FlushWord();
  void PutChar(const char* bytes, int n, uint8_t style);
  void SetStyle(uint8_t style);
  void StartLine();
  void EndLine();
  void Break(int blankLines);
  void LineBreak();
  void BlankLine();
  int Indent() const;

  // Markup.
  const char* Tag(const char* p);
  const char* Entity(const char* p);
  void OpenTag(const char* name, bool closing, const char* href, int hrefLength);
  void StartItem();
  void PushLevel(bool list, bool ordered);
  void PopLevel(bool list);
  void EmitHref();

  int width_;
  bool styled_;
  GrowArray<char>* out_;
  int lines_ = 0;
  int column_ = 0;           // characters on the current line
  bool lineStarted_ = false;
  bool pendingSpace_ = false;
  int pendingBlank_ = 0;
  uint8_t outStyle_ = 0;     // the style the output is in
  int bold_ = 0, underline_ = 0;
  int pre_ = 0;
  bool inHead_ = false;
  bool skipNewline_ = false;  // a line end right after <pre> is not shown
  char bullet_[16] = "";      // the bullet of an item whose first line has not started
  Level levels_[kMaxLevels];
  int depth_ = 0;             // may exceed kMaxLevels; only the first kMaxLevels count
  char href_[kMaxHref + 1];
  int hrefLength_ = -1;       // -1: no link open
  GrowArray<char> word_;
  GrowArray<uint8_t> wordStyle_;
  int wordChars_ = 0;
};

uint8_t CurrentStyle(int bold, int underline) {
  return uint8_t((bold > 0 ? kBold : 0) | (underline > 0 ? kUnderline : 0));
}

int Renderer::Indent() const {
  int indent = 0;
  int n = depth_ < kMaxLevels ? depth_ : kMaxLevels;
  for (int i = 0; i < n; ++i) indent += levels_[i].list ? 2 + levels_[i].itemWidth : 4;
  return indent < width_ / 2 ? indent : width_ / 2;
}

void Renderer::SetStyle(uint8_t style) {
  if (!styled_ || style == outStyle_) return;
  static const char* const kSequences[4] = {"\x1b[0m", "\x1b[0;1m", "\x1b[0;4m", "\x1b[0;1;4m"};
  out_->Append(kSequences[style], int(strlen(kSequences[style])));
  outStyle_ = style;
}

void Renderer::StartLine() {
  if (lines_ > 0)
    for (; pendingBlank_ > 0; --pendingBlank_) {
      out_->Append('\n');
      ++lines_;
    }
  pendingBlank_ = 0;
  int indent = Indent();
  int bulletLength = int(strlen(bullet_));
  int spaces = bulletLength > 0 && indent >= bulletLength ? indent - bulletLength : indent;
  for (int i = 0; i < spaces; ++i) out_->Append(' ');
  column_ = spaces;
  if (bulletLength > 0) {
    out_->Append(bullet_, bulletLength);
    column_ += bulletLength;
    bullet_[0] = 0;
  }
  lineStarted_ = true;
}

void Renderer::EndLine() {
  SetStyle(0);
  out_->Append('\n');
  ++lines_;
  column_ = 0;
  lineStarted_ = false;
  pendingSpace_ = false;
}

// Ends the current line and asks for at least blankLines empty lines before
// the next one (none at the very start or end of the text).
void Renderer::Break(int blankLines) {
  FlushWord();
  if (lineStarted_) EndLine();
  if (blankLines > pendingBlank_) pendingBlank_ = blankLines;
  pendingSpace_ = false;
}

// An empty line (none at the very start or end of the text).
void Renderer::BlankLine() {
  if (lines_ > 0 && pendingBlank_ < kMaxBlank) ++pendingBlank_;
}

// <br>, a line end of preformatted or plain text: ends the line; on an empty
// line, adds one.
void Renderer::LineBreak() {
  FlushWord();
  if (lineStarted_) EndLine();
  else if (bullet_[0] != 0) {
    StartLine();
    EndLine();
  } else BlankLine();
}

// One character of output on the current line; wraps at the width.
void Renderer::PutChar(const char* bytes, int n, uint8_t style) {
  if (!lineStarted_) StartLine();
  if (column_ >= width_) {
    EndLine();
    StartLine();
  }
  SetStyle(style);
  out_->Append(bytes, n);
  ++column_;
}

void Renderer::FlushWord() {
  if (wordChars_ == 0) return;
  bool space = pendingSpace_ && lineStarted_;
  if (lineStarted_ && column_ + (space ? 1 : 0) + wordChars_ > width_) {
    EndLine();
    space = false;
  }
  if (space) {
    SetStyle(outStyle_ & wordStyle_[0]);
    PutChar(" ", 1, outStyle_);
  }
  for (int i = 0; i < word_.Size();) {
    int n = 1;
    while (i + n < word_.Size() && (uint8_t(word_[i + n]) & 0xC0) == 0x80) ++n;
    PutChar(word_.Data() + i, n, wordStyle_[i]);
    i += n;
  }
  word_.SetSize(0);
  wordStyle_.SetSize(0);
  wordChars_ = 0;
  pendingSpace_ = false;
}

void Renderer::AddBytes(const char* bytes, int n, uint8_t style) {
  if (pre_ > 0) {
    PutChar(bytes, n, style);
    return;
  }
  word_.Append(bytes, n);
  for (int i = 0; i < n; ++i) wordStyle_.Append(style);
  ++wordChars_;
}

// A decoded character of text (0xFFFFFFFF: an invalid byte).
void Renderer::AddChar(uint32_t code) {
  if (inHead_) return;
  if (code == 0xA0) {  // a no-break space joins the words on either side
    AddBytes(" ", 1, CurrentStyle(bold_, underline_));
    return;
  }
  char bytes[4];
  int n = code == 0xFFFFFFFF ? (bytes[0] = '?', 1) : EncodeUtf8(code, bytes);
  AddBytes(bytes, n, CurrentStyle(bold_, underline_));
}

// At "&": a named or numeric entity up to its ";", or a plain "&".
const char* Renderer::Entity(const char* p) {
  const char* q = p + 1;
  uint32_t code = 0xFFFFFFFF;
  if (*q == '#') {
    ++q;
    bool hex = *q == 'x' || *q == 'X';
    if (hex) ++q;
    uint32_t value = 0;
    int digits = 0;
    for (;; ++q, ++digits) {
      int d = *q >= '0' && *q <= '9' ? *q - '0'
              : hex && Lower(*q) >= 'a' && Lower(*q) <= 'f' ? Lower(*q) - 'a' + 10 : -1;
      if (d < 0 || digits > 8) break;
      value = value * (hex ? 16 : 10) + uint32_t(d);
    }
    if (digits > 0 && digits <= 8 && *q == ';') code = value == 0 ? 0xFFFD : value;
  } else {
    char name[12];
    int n = 0;
    while (n < 10 && (IsAlpha(q[n]) || (q[n] >= '0' && q[n] <= '9'))) {
      name[n] = q[n];
      ++n;
    }
    name[n] = 0;
    q += n;
    if (*q == ';')
      for (const auto& e : kEntities)
        if (strcmp(e.name, name) == 0) code = e.code;
  }
  if (code == 0xFFFFFFFF) {
    AddChar('&');
    return p + 1;
  }
  AddChar(code);
  return q + 1;
}

void Renderer::EmitHref() {
  if (hrefLength_ <= 0 || href_[0] == '#') {
    hrefLength_ = -1;
    return;
  }
  FlushWord();
  pendingSpace_ = true;
  int saved = bold_;
  bold_ = 0;
  int savedUnderline = underline_;
  underline_ = 0;
  AddChar('[');
  for (int i = 0; i < hrefLength_;) {
    uint32_t code;
    int n = DecodeUtf8(href_ + i, &code);
    AddChar(code);
    i += n;
  }
  AddChar(']');
  bold_ = saved;
  underline_ = savedUnderline;
  hrefLength_ = -1;
}

void Renderer::PushLevel(bool list, bool ordered) {
  if (depth_ < kMaxLevels) levels_[depth_] = Level{list, ordered, 1, 0};
  if (depth_ < kMaxCount) ++depth_;
}

void Renderer::PopLevel(bool list) {
  if (depth_ == 0) return;
  if (depth_ <= kMaxLevels && levels_[depth_ - 1].list != list) return;  // not the open one
  --depth_;
  bullet_[0] = 0;
}

void Renderer::StartItem() {
  Break(0);
  if (depth_ == 0 || (depth_ <= kMaxLevels && !levels_[depth_ - 1].list)) PushLevel(true, false);
  Level& level = levels_[(depth_ < kMaxLevels ? depth_ : kMaxLevels) - 1];
  if (level.ordered) {
    int n = level.counter < 999999 ? level.counter++ : level.counter;
    int length = 0;
    char digits[8];
    do {
      digits[length++] = char('0' + n % 10);
      n /= 10;
    } while (n > 0);
    for (int i = 0; i < length; ++i) bullet_[i] = digits[length - 1 - i];
    bullet_[length] = '.';
    bullet_[length + 1] = ' ';
    bullet_[length + 2] = 0;
  } else {
    static const char kBullets[] = "*-+";
    int lists = 0;
    for (int i = 0; i < depth_ && i < kMaxLevels; ++i) lists += levels_[i].list ? 1 : 0;
    bullet_[0] = kBullets[(lists > 0 ? lists - 1 : 0) % 3];  // an item outside a list too
    bullet_[1] = ' ';
    bullet_[2] = 0;
  }
  level.itemWidth = int(strlen(bullet_));
}

void Renderer::OpenTag(const char* name, bool closing, const char* href, int hrefLength) {
  auto is = [name](const char* w) { return strcmp(name, w) == 0; };
  if (is("br")) {
    LineBreak();
  } else if (is("p")) {
    Break(1);
  } else if (name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && name[2] == 0) {
    Break(1);
    if (closing) bold_ -= bold_ > 0 ? 1 : 0;
    else if (bold_ < kMaxCount) ++bold_;
  } else if (is("b") || is("strong")) {
    if (closing) bold_ -= bold_ > 0 ? 1 : 0;
    else if (bold_ < kMaxCount) ++bold_;
  } else if (is("u") || is("ins")) {
    if (closing) underline_ -= underline_ > 0 ? 1 : 0;
    else if (underline_ < kMaxCount) ++underline_;
  } else if (is("ul") || is("ol")) {
    Break(depth_ == 0 || closing ? (depth_ <= 1 ? 1 : 0) : 0);
    if (closing) PopLevel(true);
    else PushLevel(true, is("ol"));
  } else if (is("li")) {
    if (closing) Break(0);
    else StartItem();
  } else if (is("blockquote")) {
    Break(1);
    if (closing) PopLevel(false);
    else PushLevel(false, false);
  } else if (is("pre")) {
    Break(1);
    if (closing) pre_ -= pre_ > 0 ? 1 : 0;
    else if (pre_ < kMaxCount) ++pre_, skipNewline_ = true;
  } else if (is("hr")) {
    Break(0);
    int n = width_ - Indent();
    for (int i = 0; i < n; ++i) PutChar("-", 1, 0);
    Break(0);
  } else if (is("td") || is("th")) {
    FlushWord();
    pendingSpace_ = true;
  } else if (is("div") || is("tr") || is("table") || is("center") || is("dt") || is("dd") ||
             is("dl") || is("section") || is("article") || is("header") || is("footer") ||
             is("address") || is("form") || is("nav") || is("main")) {
    Break(0);
  } else if (is("head")) {
    inHead_ = !closing;
  } else if (is("body")) {
    inHead_ = false;
  } else if (is("a")) {
    if (hrefLength_ >= 0) EmitHref();
    if (!closing && href != nullptr) {
      hrefLength_ = 0;
      for (int i = 0; i < hrefLength && hrefLength_ < kMaxHref; ++i) {
        char c = href[i];
        if (c == '&') {  // the common escape of an address
          if (StartsWith(href + i, "&amp;")) i += 4;
        }
        href_[hrefLength_++] = IsSpace(c) ? ' ' : c;
      }
      href_[hrefLength_] = 0;
    }
  }
}

// At "<": a tag, a comment or a plain "<". Returns where the text goes on.
const char* Renderer::Tag(const char* p) {
  if (p[1] == '!' || p[1] == '?') {
    const char* end = nullptr;
    if (p[1] == '!' && p[2] == '-' && p[3] == '-') {
      end = strstr(p + 4, "-->");
      return end != nullptr ? end + 3 : p + strlen(p);
    }
    end = strchr(p, '>');
    return end != nullptr ? end + 1 : p + strlen(p);
  }
  bool closing = p[1] == '/';
  const char* q = p + (closing ? 2 : 1);
  if (!IsAlpha(*q)) {
    AddChar('<');
    return p + 1;
  }
  char name[12];
  int n = 0;
  for (; IsAlpha(*q) || (*q >= '0' && *q <= '9'); ++q)
    if (n < 11) name[n++] = Lower(*q);
  name[n] = 0;
  // Attributes up to the closing ">", quoted values skipped whole; only a
  // link's href is kept.
  const char* href = nullptr;
  int hrefLength = 0;
  while (*q != 0 && *q != '>') {
    if (IsAlpha(*q)) {
      const char* attribute = q;
      while (*q != 0 && *q != '=' && *q != '>' && !IsSpace(*q)) ++q;
      bool isHref = q - attribute == 4 && StartsWith(attribute, "href");
      while (IsSpace(*q)) ++q;
      if (*q != '=') continue;
      ++q;
      while (IsSpace(*q)) ++q;
      const char* value = q;
      if (*q == '"' || *q == '\'') {
        char quote = *q++;
        value = q;
        while (*q != 0 && *q != quote) ++q;
        if (isHref) href = value, hrefLength = int(q - value);
        if (*q != 0) ++q;
      } else {
        while (*q != 0 && *q != '>' && !IsSpace(*q)) ++q;
        if (isHref) href = value, hrefLength = int(q - value);
      }
    } else {
      ++q;
    }
  }
  if (*q == '>') ++q;
  if (!closing && (strcmp(name, "style") == 0 || strcmp(name, "script") == 0 ||
                   strcmp(name, "title") == 0)) {
    // Dropped with everything up to its end tag.
    char end[10] = "</";
    strcpy(end + 2, name);
    int length = int(strlen(end));
    for (; *q != 0; ++q)
      if (q[0] == '<' && q[1] == '/' && StartsWith(q, end)) break;
    const char* close = *q != 0 ? strchr(q + length, '>') : nullptr;
    (void)length;
    return close != nullptr ? close + 1 : q + strlen(q);
  }
  OpenTag(name, closing, href, hrefLength);
  return q;
}

void Renderer::RenderHtml(const char* p) {
  while (*p != 0) {
    char c = *p;
    if (c == '<') {
      p = Tag(p);
      continue;
    }
    if (c == '&') {
      p = Entity(p);
      skipNewline_ = false;
      continue;
    }
    if (pre_ > 0 && !inHead_) {
      if (c == '\r') {
        ++p;
        continue;
      }
      if (c == '\n') {
        if (!skipNewline_) LineBreak();
        skipNewline_ = false;
        ++p;
        continue;
      }
      skipNewline_ = false;
      if (c == '\t') {
        if (!lineStarted_) StartLine();
        int indent = Indent();
        do PutChar(" ", 1, CurrentStyle(bold_, underline_));
        while ((column_ - indent) % kTabWidth != 0 && column_ < width_);
        ++p;
        continue;
      }
    } else if (IsSpace(c)) {
      FlushWord();
      pendingSpace_ = true;
      ++p;
      continue;
    }
    uint32_t code;
    p += DecodeUtf8(p, &code);
    AddChar(code);
  }
  if (hrefLength_ >= 0) EmitHref();
}

void Renderer::RenderPlain(const char* p) {
  while (*p != 0) {
    // One line: its leading spaces kept, the rest wrapped as words.
    int lead = 0;
    for (; *p == ' ' || *p == '\t'; ++p) lead += *p == '\t' ? kTabWidth : 1;
    if (*p == 0) break;
    if (*p == '\n' || (*p == '\r' && p[1] == '\n')) {
      p += *p == '\r' ? 2 : 1;
      BlankLine();
      continue;
    }
    if (lead > width_ / 2) lead = width_ / 2;
    StartLine();
    for (int i = 0; i < lead; ++i) PutChar(" ", 1, 0);
    while (*p != 0 && *p != '\n') {
      if (*p == '\r' && p[1] == '\n') {
        ++p;
        continue;
      }
      if (*p == ' ' || *p == '\t') {
        FlushWord();
        pendingSpace_ = true;
        ++p;
        continue;
      }
      uint32_t code;
      p += DecodeUtf8(p, &code);
      AddChar(code);
    }
    FlushWord();
    if (*p == '\n') ++p;
    if (lineStarted_) EndLine();
  }
}

}  // namespace

int RenderTerminalText(const char* text, int width, bool styled, GrowArray<char>* out) {
  out->SetSize(0);
  if (width < kTerminalMinWidth) width = kTerminalMinWidth;
  if (width > kTerminalMaxWidth) width = kTerminalMaxWidth;
  Renderer renderer(width, styled, out);
  if (IsHtml(text)) renderer.RenderHtml(text);
  else renderer.RenderPlain(text);
  return renderer.Finish();
}
