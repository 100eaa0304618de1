// The text forms of the HTML view: the HTML test, both conversions and the
// document the browser is given, on the cases where their rules meet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/html_document.h"
#include "ui/html_text.h"
#include "ui/texts.h"

namespace {

std::string ToHtml(const std::string& plain) {
  std::vector<char> buffer(HtmlBufferSize(plain.size()));
  memcpy(buffer.data(), plain.c_str(), plain.size() + 1);
  PlainToHtml(buffer.data(), buffer.size());
  return buffer.data();
}

std::string ToPlain(const std::string& text) {
  char* plain = HtmlToPlain(text.c_str());
  std::string out = plain;
  delete[] plain;
  return out;
}

struct Document {
  std::string text;
  long charsetAt;
};

Document Build(const std::string& text, bool utf8) {
  HtmlDocument doc = BuildHtmlDocument(text.c_str(), utf8);
  Document out{doc.text, doc.charsetAt};
  EXPECT_LT(out.text.size(), doc.capacity);
  delete[] doc.text;
  return out;
}

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
const std::string kHeader = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

// The default start text: ids 150 to 155, each after a space.
std::string DefaultText() {
  std::string text;
  for (int id = 150; id <= 155; ++id) text += std::string(" ") + LoadText(id);
  return text;
}

TEST(HtmlText, IsHtmlNeedsAClosingTagOfAtMostNineteenCharacters) {
  const struct {
    const char* text;
    bool html;
  } kCases[] = {
      {"</p>", true},
      {"a</b>c", true},
      {"</>", true},                        // ">" 2 characters after the "<"
      {"</12345678901234567>", true},       // 19 after
      {"</123456789012345678>", false},     // 20 after
      {"<p>no closing tag", false},
      {"a < b and c > d", false},
      {"ends with </", false},              // the search stops at the end
      {"</abc", false},
      {"", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsHtml(c.text), c.html) << c.text;
  EXPECT_TRUE(IsHtml(DefaultText().c_str())) << "the default text contains </li>";
}

TEST(HtmlText, PlainToHtmlBreaksBlankLinesAndKeepsRepeatedSpaces) {
  const struct {
    const char* plain;
    const char* html;  // after the style element
  } kCases[] = {
      {"one\r\ntwo", "one\r\ntwo"},                        // a single line end stays as it is
      {"one\r\n\r\ntwo", "one<br>two"},                    // one blank line: one break
      {"one\r\n\r\n\r\ntwo", "one<br><br>two"},            // two blank lines: two
      {"a  b", "a &nbsp;b"},                               // the second space of a run
      {"a    b", "a &nbsp;&nbsp;&nbsp;b"},
      {" lead", " lead"},
      {"x\n\ny", "x\n\ny"},                                // bare line feeds are not line ends here
      {"end\r\n\r\n", "end<br>"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(ToHtml(c.plain), kStyle + c.html) << c.plain;
}

TEST(HtmlText, PlainToHtmlFitsTheBufferRuleForTheWorstText) {
  std::string spaces(1000, ' ');
  std::string html = ToHtml(spaces);
  EXPECT_EQ(html.size(), kStyle.size() + 1 + 999 * 6);
  EXPECT_LT(html.size(), HtmlBufferSize(spaces.size()));
}

TEST(HtmlText, HtmlToPlainFollowsParagraphsBreaksEntitiesAndStyles) {
  const struct {
    const char* text;
    const char* plain;
  } kCases[] = {
      {"x</p>y", "x\r\n\r\ny"},
      {"x<BR>y</b>", "x\r\ny"},
      {"a &amp; b</b>", "a b"},                            // the entity gives nothing; spaces fold
      {"a & b</b>", "a & b"},                              // no ";" within 19 characters
      {"a &this-is-far-too-long-for-one; b</b>", "a &this-is-far-too-long-for-one; b"},
      {"<STYLE>p{}</style>text</b>", "text"},
      {"<style>never closed", ""},
      {"line\r\nnext</b>", "line next"},                   // with HTML a line end is a space
      {"line\r\nnext", "line\r\nnext"},                    // without, it stays
      {"a  b", "a b"},                                     // a space after a space goes either way
      {"tag<b", "tag"},                                    // an unclosed tag runs to the end
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(ToPlain(c.text), c.plain) << c.text;
  // Both directions of the spaces case: two spaces reach the browser as a space
  // and a non-breaking space, and the fallback as one space.
  EXPECT_EQ(ToPlain(ToHtml("a  b")), "a b");
}

TEST(HtmlText, HtmlToPlainOfTheDefaultText) {
  std::string plain = ToPlain(DefaultText());
  EXPECT_EQ(plain.find('<'), std::string::npos) << plain;
  EXPECT_NE(plain.find("Press Enter at the destination prompt to install into the folder shown there."),
            std::string::npos)
      << plain;
  EXPECT_NE(plain.find("created automatically before extraction."), std::string::npos) << plain;
  // The Windows module's wording, with its doubled breaks between the items.
  std::string windows;
  for (int id = 150; id <= 155; ++id)
    windows += std::string(" ") + (OtherBuildText(id) != nullptr ? OtherBuildText(id) : LoadText(id));
  plain = ToPlain(windows);
  EXPECT_NE(plain.find("Press Install button to start extraction.\r\n\r\n"), std::string::npos) << plain;
}

TEST(HtmlDocumentTest, PiecesInTheirOrder) {
  const struct {
    const char* text;
    bool utf8;
    std::string document;
  } kCases[] = {
      // HTML text: wrapped, not converted.
      {"<b>x</b>", true, "<html>" + kHeader + "<b>x</b></html>"},
      {"<b>x</b>", false, "<html><b>x</b></html>"},
      // A start tag after leading spaces, in capitals: not doubled, the rest
      // follows the header, and no end tag is added.
      {"  <HTML><p>x</p></HTML>", true, "<html>" + kHeader + "<p>x</p></HTML>"},
      // A start tag elsewhere is text like any other.
      {"x<html></b>", true, "<html>" + kHeader + "x<html></b></html>"},
      // Plain text: the whole document goes through the plain conversion.
      {"a  b\r\n\r\nc", true, kStyle + "<html>" + kHeader + "a &nbsp;b<br>c</html>"},
      {"", false, kStyle + "<html></html>"},
  };
  for (const auto& c : kCases) {
    Document doc = Build(c.text, c.utf8);
    EXPECT_EQ(doc.text, c.document) << c.text;
    if (c.utf8) {
      ASSERT_GE(doc.charsetAt, 0);
      EXPECT_EQ(doc.text.substr(size_t(doc.charsetAt), 7), "utf-8\">") << c.text;
    } else {
      EXPECT_EQ(doc.charsetAt, -1);
    }
  }
}

TEST(HtmlDocumentTest, TheDefaultTextIsNotConverted) {
  Document doc = Build(DefaultText(), true);
  EXPECT_EQ(doc.text, "<html>" + kHeader + DefaultText() + "</html>");
}

TEST(HtmlDocumentTest, TheWorstPlainTextStaysWithinItsBlock) {
  std::string text = "<html>" + std::string(4000, ' ') + "\r\n\r\n\r\n";
  HtmlDocument doc = BuildHtmlDocument(text.c_str(), true);
  std::string built = doc.text;
  EXPECT_LT(built.size(), doc.capacity);
  EXPECT_EQ(built.substr(built.size() - 8), "<br><br>");
  delete[] doc.text;
}

}  // namespace
