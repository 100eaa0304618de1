// The terminal renderer of the window texts: layout (paragraphs, headings,
// lists, preformatted text, wrapping by characters), entities, dropped
// elements, links, styling, and that text from an archive never gets an escape
// sequence or a control character onto the terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/terminal_html.h"

namespace {

// Returns the rendered bytes by Size, since out need not end in zero and Data may be null when
// nothing was written. The line count that RenderTerminalText returns goes back through lines when
// asked.
std::string Render(const std::string& text, int width, bool styled = false, int* lines = nullptr) {
  GrowArray<char> out;
  int n = RenderTerminalText(text.c_str(), width, styled, &out);
  if (lines != nullptr) *lines = n;
  return std::string(out.Data() != nullptr ? out.Data() : "", size_t(out.Size()));
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Only the renderer's own sequences, and no other control character but "\n".
void ExpectOnlyOwnEscapes(const std::string& out) {
  // These are the four sequences the renderer writes, as StylingOnlyWhenAllowed shows: reset,
  // bold, underline, and both.
  static const char* const kOwn[] = {"\x1b[0m", "\x1b[0;1m", "\x1b[0;4m", "\x1b[0;1;4m"};
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    // An escape byte passes only where one of these sequences starts; the bytes after it are then
    // checked as ordinary characters.
    if (c == 0x1b) {
      bool own = false;
      for (const char* s : kOwn)
        if (out.compare(i, strlen(s), s) == 0) own = true;
      ASSERT_TRUE(own) << "escape at " << i;
      continue;
    }
    ASSERT_TRUE(c >= 0x20 || c == '\n') << "control byte " << int(c) << " at " << i;
    ASSERT_NE(0x7F, c);
    // In UTF-8 the C1 controls are 0xC2 followed by 0x80 to 0x9F, so that pair must not appear
    // either.
    if (c == 0xC2 && i + 1 < out.size()) {
      unsigned char d = static_cast<unsigned char>(out[i + 1]);
      ASSERT_FALSE(d >= 0x80 && d <= 0x9F) << "C1 control at " << i;
    }
  }
}

// Mixes a heading, bold text inside a paragraph, an entity and a list; it renders the same at 60
// and at 120 columns.
const char kExample[] =
    "<h1>My Tool</h1><p>This installs <b>My Tool</b> &amp; its docs.</p><ul><li>fast</li><li>small</li></ul>";

// Each case checks the exact text, that the count returned equals the number of '\n', and that no
// foreign control appears. Width counts characters: five words of three two-byte characters make
// 19 characters in 34 bytes and fit in 20. List items indent their continuation lines to the text
// after "  * ", and a tab in <pre> goes to column 8.
TEST(TerminalHtml, Layout) {
  const std::string words = Repeat("word ", 10);
  const struct {
    const char* label;
    std::string in;
    int width;
    const char* expected;
  } kCases[] = {
      {"the example at 60", kExample, 60, "My Tool\n\nThis installs My Tool & its docs.\n\n  * fast\n  * small\n"},
      {"the example at 120", kExample, 120, "My Tool\n\nThis installs My Tool & its docs.\n\n  * fast\n  * small\n"},
      {"words wrap at the width", "<p>" + words + "</p>", 20,
       "word word word word\nword word word word\nword word\n"},
      {"characters, not bytes, count", "<p>" + Repeat("\xc3\xa4\xc3\xb6\xc3\xbc ", 6) + "</p>", 20,
       "\xc3\xa4\xc3\xb6\xc3\xbc \xc3\xa4\xc3\xb6\xc3\xbc \xc3\xa4\xc3\xb6\xc3\xbc \xc3\xa4\xc3\xb6\xc3\xbc "
       "\xc3\xa4\xc3\xb6\xc3\xbc\n\xc3\xa4\xc3\xb6\xc3\xbc\n"},
      {"a word longer than a line is split", "<p>" + std::string(45, 'x') + "</p>", 20,
       "xxxxxxxxxxxxxxxxxxxx\nxxxxxxxxxxxxxxxxxxxx\nxxxxx\n"},
      {"whitespace collapses", "<p>  a \n\t b  </p>  ", 40, "a b\n"},
      {"paragraphs and breaks", "<p>one</p><p>two<br>three<br><br>four</p>", 40, "one\n\ntwo\nthree\n\nfour\n"},
      {"headings stand apart", "<h2>Title</h2>text<h3>Sub</h3>", 40, "Title\n\ntext\n\nSub\n"},
      {"nested lists", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", 40, "  * a\n      - b\n  * c\n"},
      {"numbered list", "<ol><li>one</li><li>two</li></ol>after", 40, "  1. one\n  2. two\n\nafter\n"},
      {"an item outside any list takes the first bullet", "<li>x</li>", 40, "  * x\n"},
      {"items wrap under their text", "<ul><li>" + words + "</li></ul>", 20,
       "  * word word word\n    word word word\n    word word word\n    word\n"},
      {"preformatted text keeps its lines", "<pre>\n  a  b\n\tc\n\nd</pre>e", 40, "  a  b\n        c\n\nd\n\ne\n"},
      {"entities", "<p>&lt;&gt;&quot;&#65;&#x42;&eacute;&euro;&nbsp;&bogus;&amp</p>", 40,
       "<>\"AB\xc3\xa9\xe2\x82\xac &bogus;&amp\n"},
      {"no-break space joins words", "<p>" + Repeat("ab&nbsp;", 5) + "</p>", 20,
       "ab ab ab ab ab \n"},
      {"style, script, head and comments are dropped",
       "<head><title>T</title><style>p{}</style></head><body><script>x<y</script><p>a<!-- <b>no</b> -->b</p></body>",
       40, "ab\n"},
      {"a link's address follows its text",
       "<p>See <a href=\"https://x.org/?a=1&amp;b=2\">the site</a>.</p>", 60,
       "See the site [https://x.org/?a=1&b=2].\n"},
      {"a link to a place in the text shows no address", "<p><a href='#top'>up</a></p>", 40, "up\n"},
      {"a lone < is text", "<p>1 < 2 and 3 <= 4</p>", 40, "1 < 2 and 3 <= 4\n"},
      {"empty", "", 40, ""},
      {"nothing but markup", "<p></p><br></br>", 40, ""},
      {"plain text keeps its lines", "Line one\n  indented\r\n\n\nafter two blank lines\n", 40,
       "Line one\n  indented\n\n\nafter two blank lines\n"},
      {"plain text wraps", "aaaa bbbb cccc dddd eeee ffff", 20, "aaaa bbbb cccc dddd\neeee ffff\n"},
      {"plain text shows tags as they are", "a <b> b", 40, "a <b> b\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    int lines = -1;
    std::string out = Render(c.in, c.width, false, &lines);
    EXPECT_EQ(c.expected, out);
    int newlines = 0;
    for (char ch : out) newlines += ch == '\n';
    EXPECT_EQ(newlines, lines);
    ExpectOnlyOwnEscapes(out);
  }
}

// Escapes appear only when styled is set. A <b> nested in <u> switches to the combined sequence
// and then back to underline, since each sequence starts with a reset and names every style in
// force.
TEST(TerminalHtml, StylingOnlyWhenAllowed) {
  EXPECT_EQ(
      "\x1b[0;1mMy Tool\x1b[0m\n\nThis installs \x1b[0;1mMy Tool\x1b[0m & its docs.\n\n  * fast\n  * small\n",
      Render(kExample, 60, true));
  EXPECT_EQ("a \x1b[0;4mb \x1b[0;1;4mc\x1b[0;4m d\x1b[0m e\n", Render("<p>a <u>b <b>c</b> d</u> e</p>", 40, true));
  // A style that runs over a line end is ended before it and taken up again after.
  EXPECT_EQ("\x1b[0;1maaaa bbbb cccc dddd\x1b[0m\n\x1b[0;1meeee\x1b[0m\n",
            Render("<b>aaaa bbbb cccc dddd eeee</b><p></p>", 20, true));
  EXPECT_EQ("a b c d e\n", Render("<p>a <u>b <b>c</b> d</u> e</p>", 40, false));
}

// Controls from the text become '?': raw C0 bytes, DEL, C1 pairs, each byte of a sequence that is
// not valid UTF-8, and an escape or C1 control written as an entity. &#0; and a number past the
// Unicode range give the replacement character. The exact text is checked only unstyled; styled
// output is checked only for foreign controls.
TEST(TerminalHtml, ArchiveTextNeverDrivesTheTerminal) {
  const struct {
    const char* label;
    std::string in;
    const char* expected;
  } kCases[] = {
      {"raw controls", "<p>a\x1b[2Jb\x07" "c\xc2\x9b" "d\xff" "e\x7f</p>", "a?[2Jb?c?d?e?\n"},
      {"controls as entities", "<p>a&#27;[31mb&#0;c&#x9b;d&#x110000;e</p>",
       "a?[31mb\xef\xbf\xbd" "c?d\xef\xbf\xbd" "e\n"},
      {"broken UTF-8", "<p>\xe2\x82 \xed\xa0\x80 \xc0\xaf</p>", "?? ??? ??\n"},
      {"in a link's address", "<p><a href=\"x\x1b[31m&#27;\">y</a></p>", "y [x?[31m&#27;]\n"},
      {"in preformatted text", "<pre>\x1b]0;title\x07</pre>", "?]0;title?\n"},
      {"in plain text", "plain \x1b[5m text\r with CR", "plain ?[5m text? with CR\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    for (bool styled : {false, true}) {
      std::string out = Render(c.in, 40, styled);
      ExpectOnlyOwnEscapes(out);
      if (!styled) {
        EXPECT_EQ(c.expected, out);
      }
    }
  }
}

// These inputs nest or run on without end. At widths 20 and 80 the output must stay under 4 bytes
// per input byte plus 1000, the line count must stay under the input length, every line must end
// in '\n', and no line may have more characters than the width.
TEST(TerminalHtml, HostileNestingStaysBounded) {
  const std::string kCases[] = {
      Repeat("<ul><li>", 20000) + "deep" + Repeat("</li></ul>", 20000),
      Repeat("<blockquote>", 50000) + "quoted</p>",
      Repeat("<b><u><h1><pre>", 20000) + "x</b>",
      "<p>" + Repeat("<br>", 100000) + "end</p>",
      "<a href=\"" + std::string(100000, 'h') + "\">link</a></p>",
      "<p><!--" + std::string(100000, '-'),
      "<style>" + Repeat("</styl", 20000),
      "</p>" + Repeat("&#1234567890123;&", 10000),
      "</p><" + std::string(100000, 'x'),
  };
  for (const auto& in : kCases) {
    SCOPED_TRACE(in.substr(0, 40));
    for (int width : {20, 80}) {
      GrowArray<char> out;
      int lines = RenderTerminalText(in.c_str(), width, true, &out);
      std::string text(out.Data() != nullptr ? out.Data() : "", size_t(out.Size()));
      ExpectOnlyOwnEscapes(text);
      EXPECT_LE(text.size(), 4 * in.size() + 1000);
      EXPECT_LE(lines, int(in.size()));
      // No line is longer than the width (escapes not counted).
      size_t start = 0;
      while (start < text.size()) {
        size_t end = text.find('\n', start);
        ASSERT_NE(std::string::npos, end) << "every line ends in a line end";
        int chars = 0;
        for (size_t i = start; i < end; ++i) {
          // The renderer's own sequences all end in 'm', so skipping to it leaves them out of the
          // count.
          if (text[i] == 0x1b) {
            while (i < end && text[i] != 'm') ++i;
            continue;
          }
          // Bytes of the form 10xxxxxx continue a UTF-8 character, so counting the other bytes
          // counts characters.
          chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        }
        ASSERT_LE(chars, width);
        start = end + 1;
      }
    }
  }
}

}  // namespace
