// The catalogue template and the check of a catalogue file.
#include "zubpak/create/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ui/catalogue.h"
#include "ui/texts.h"

// The template's first line; ReadMessagesFile names it in its error text, and ApplyModuleResources
// refuses module resources that contain it.
const char kMessagesFirstLine[] = "***messages***";

namespace {

// Where each string-table text appears. Ids without a text of their own (516,
// 996) share the key of the empty text and are not listed.
const struct {
  // A string-table id of the modules; MessagesTemplate asks BuiltInText for its text and writes no
  // entry when there is none.
  int id;
  const char* where;
} kStringUses[] = {
    {100, "title of the folder browser (Windows)"},
    {101, "log line for each extracted file"},
    {102, "log line for each skipped file"},
    {103, "log: the archive ends too early"},
    {104, "log: a damaged file header"},
    {107, "log: not enough memory"},
    {108, "log: a file packed with an unknown method"},
    {109, "log: a file that cannot be opened"},
    {110, "log: a file that cannot be created"},
    {111, "log: a folder that cannot be created"},
    {112, "log: CRC error in an encrypted file"},
    {113, "log: CRC error"},
    {114, "log: CRC error of packed data"},
    {115, "log: wrong password"},
    {116, "write error, in the log and in the Retry/Cancel question"},
    {117, "log: read error"},
    {118, "log: close error"},
    {119, "log: a volume is missing"},
    {120, "log: not an archive, or damaged"},
    {121, "log line when the next volume is opened"},
    {123, "title of the volume file chooser (Windows)"},
    {124, "log: damaged archive header"},
    {125, "the Install button after errors (Windows); the closing step of the terminal"},
    {126, "caption of error messages"},
    {127, "summary after errors"},
    {128, "replace question: the word after a file size (Windows)"},
    {129, "replace question: the words before a file date (Windows)"},
    {130, "message when the destination folder cannot be used"},
    {131, "summary when files could not be created"},
    {132, "summary when files are corrupt"},
    {133, "volume file chooser: the filter of all files (Windows)"},
    {150, "default start text, piece 1 of 6 (HTML)"},
    {151, "default start text, piece 2 of 6 (HTML)"},
    {152, "default start text, piece 3 of 6 (HTML)"},
    {153, "default start text, piece 4 of 6 (HTML)"},
    {154, "default start text, piece 5 of 6 (HTML)"},
    {155, "default start text, piece 6 of 6 (HTML)"},
};

// The dialogs of the Windows module: each template's title first, then its
// control texts in template order.
const struct {
  // Passed to CatalogueKey as the context of each of the dialog's keys, and repeated in every
  // comment line of the dialog.
  const char* name;
  const char* what;
  // The title first, then the controls; unused slots are null and the template stops at the first
  // null, so a dialog holds at most 11 texts.
  const char* texts[11];
} kDialogs[] = {
    {"STARTDLG", "start window",
     {"Zubpak self-extracting archive", "&Destination folder", "Bro&wse...",
      "Installation progress", "Install", "Cancel"}},
    {"GETPASSWORD1", "password dialog",
     {"Enter password", "&Enter password for the encrypted file:", "OK", "Cancel"}},
    {"ASKNEXTVOL", "next volume dialog",
     {"Next volume is required", "You need to have the following volume to continue extraction:",
      "&Browse...",
      "Insert a disk with this volume and press \"OK\" to try again or press \"Cancel\" to break "
      "extraction",
      "OK", "Cancel"}},
    {"REPLACEFILEDLG", "replace dialog",
     {"Confirm file replace", "The following file already exists",
      "Would you like to replace the existing file", "with this one ?", "&Yes", "Yes to &All",
      "&Rename", "&No", "No to A&ll", "&Cancel"}},
    {"RENAMEDLG", "rename dialog", {"Rename", "OK", "Cancel", "Rename file", "to"}},
    {"LICENSEDLG", "license dialog", {"License", "Accept", "Decline"}},
};

// Appends one entry: a comment line, then the key that CatalogueKey makes from text, context and
// kind, "=" and the escaped value in double quotes. The key comes from text and the written value
// from value; these differ only in the size entries.
void AddEntry(std::string* out, const char* comment, const char* text, const char* context,
              int kind, const char* value) {
  // Room for the 8 digits of a key and a terminating zero.
  char key[9];
  CatalogueKey(text, context, kind, key);
  *out += "# ";
  *out += comment;
  *out += "\n";
  *out += key;
  *out += "=\"";
  *out += EscapeMessageValue(value);
  *out += "\"\n";
}

}  // namespace

// A line feed becomes a backslash and n, and a double quote becomes a backslash and a double
// quote; every other byte, UTF-8 included, is copied as it is.
std::string EscapeMessageValue(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    switch (*p) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += *p;
    }
  }
  return out;
}

// Builds the template in a fixed order: the string-table texts, then the dialog titles and
// controls, then one size entry per dialog, and the layout entry last.
std::string MessagesTemplate() {
  std::string out = kMessagesFirstLine;
  out +=
      "\n"
      "# Zubpak SFX message catalogue. Translate the text between the double quotes of\n"
      "# each entry and keep its key (the 8 hexadecimal digits): the key is the CRC-32\n"
      "# of the English text, so it must not change. Escapes: \\n line feed, \\r, \\t,\n"
      "# \\\" a double quote, \\\\ a backslash. A %s stands for a name and must stay.\n"
      "# Delete entries you do not translate. Lines of any other form, like this one,\n"
      "# are comments. Use it with: zubpak create --messages FILE --sfx MODULE ...\n"
      "# The file holds at most 65,536 bytes.\n"
      "\n"
      "# --- Texts of both modules (the terminal and log of Linux, the windows of Windows)\n";
  for (const auto& use : kStringUses) {
    const char* text = BuiltInText(use.id);
    // When this build has no text for an id, that id gets no entry.
    if (text == nullptr) continue;
    char comment[200];
    snprintf(comment, sizeof comment, "string %d: %s", use.id, use.where);
    // A text the two modules word differently (the Windows one names Windows)
    // has an entry for each wording, each with its own key: the other module's
    // first, the Linux wording of this build after it.
    if (const char* other = OtherBuildText(use.id)) {
      // Larger than comment so that the 17 characters of " (Windows module)" still fit after a
      // full comment of 199 characters: 199 + 17 + the zero makes 217 bytes.
      char otherComment[220];
      snprintf(otherComment, sizeof otherComment, "%s (Windows module)", comment);
      AddEntry(&out, otherComment, other, nullptr, kCatalogueString, other);
      // Written anew rather than appended to, so the Linux entry's comment carries its own suffix
      // and not the Windows one.
      snprintf(comment, sizeof comment, "string %d: %s (Linux module)", use.id, use.where);
    }
    AddEntry(&out, comment, text, nullptr, kCatalogueString, text);
  }
  out += "\n# --- Dialogs of the Windows module\n";
  for (const auto& dialog : kDialogs) {
    char comment[200];
    snprintf(comment, sizeof comment, "%s: title of the %s", dialog.name, dialog.what);
    AddEntry(&out, comment, dialog.texts[0], dialog.name, kCatalogueDialog, dialog.texts[0]);
    // Starts at 1 because texts[0] has already been written as the title.
    for (int i = 1; i < 11 && dialog.texts[i] != nullptr; ++i) {
      snprintf(comment, sizeof comment, "%s: a control of the %s", dialog.name, dialog.what);
      AddEntry(&out, comment, dialog.texts[i], dialog.name, kCatalogueDialog, dialog.texts[i]);
    }
  }
  out += "\n# --- Dialog sizes (Windows): width and height in percent, e.g. \"120*110\"\n";
  for (const auto& dialog : kDialogs) {
    char comment[200];
    snprintf(comment, sizeof comment, "%s: size of the %s", dialog.name, dialog.what);
    // The empty text, with the dialog name as context, keys the size entry; its value 100*100 is
    // written as the value, but the key is not made from it.
    AddEntry(&out, comment, "", dialog.name, kCatalogueDialog, "100*100");
  }
  out += "\n# --- Layout direction (Windows): \"RTL\" lays every dialog out right to left\n";
  // "LTR" serves as both text and context of the one layout entry.
  AddEntry(&out, "layout direction", "LTR", "LTR", kCatalogueDialog, "LTR");
  return out;
}

bool ReadMessagesFile(const std::string& file, std::vector<uint8_t>* block, int* entries,
                      std::string* error) {
  // Both outputs are cleared first, so a reused vector or counter starts from nothing.
  block->clear();
  *entries = 0;
  FILE* f = fopen(file.c_str(), "rb");
  if (f == nullptr) {
    *error = std::string("cannot open it: ") + strerror(errno);
    return false;
  }
  uint8_t chunk[16384];
  size_t n;
  // Reads in 16 KiB pieces and stops as soon as the block has grown past the limit, so a large
  // file is never read whole; one piece past the limit is enough to refuse it.
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    block->insert(block->end(), chunk, chunk + n);
    if (block->size() > size_t(kCatalogueMaxBlock)) break;
  }
  bool readError = ferror(f) != 0;
  fclose(f);
  if (readError) {
    *error = "read error";
    return false;
  }
  // A file of exactly kCatalogueMaxBlock bytes passes; one byte more fails.
  if (block->size() > size_t(kCatalogueMaxBlock)) {
    *error = "a message catalogue holds at most 65,536 bytes";
    return false;
  }
  // CatalogueStartBytes fills in the expected start, and only its first kCatalogueStartLength
  // bytes are compared with the file.
  char start[kCatalogueStartLength + 1];
  CatalogueStartBytes(start);
  if (block->size() < size_t(kCatalogueStartLength) ||
      memcmp(block->data(), start, kCatalogueStartLength) != 0) {
    *error = std::string("a message catalogue begins with the line ") + kMessagesFirstLine +
             " (zubpak messages prints a template)";
    return false;
  }
  // The module ends the block at its first zero byte, so a zero inside the file would cut the
  // catalogue there.
  if (memchr(block->data(), 0, block->size()) != nullptr) {
    *error = "a message catalogue is text and holds no zero byte";
    return false;
  }
  // Entry lines: 8 lowercase hexadecimal digits, "=" and a double quote.
  for (size_t i = 0; i < block->size();) {
    // A line ends at either a line feed or a carriage return, so a CR LF pair leaves an empty line
    // between the two, which does not count as an entry.
    size_t end = i;
    while (end < block->size() && (*block)[end] != '\n' && (*block)[end] != '\r') ++end;
    // An entry needs at least 10 bytes: eight digits, "=" and the opening quote; the value and its
    // closing quote are not checked. Example: 0a1b2c3d="Ja" counts, but 0A1B2C3D="Ja" does not,
    // because its digits are uppercase.
    bool entry = end - i >= 10 && (*block)[i + 8] == '=' && (*block)[i + 9] == '"';
    for (size_t k = 0; entry && k < 8; ++k) {
      uint8_t c = (*block)[i + k];
      entry = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    }
    *entries += entry ? 1 : 0;
    // Steps over the line end; on the last line this reaches or passes block->size(), which ends
    // the loop.
    i = end + 1;
  }
  block->push_back(0);
  return true;
}

bool AppendMessages(const std::string& file, std::vector<uint8_t>* module) {
  std::vector<uint8_t> block;
  int entries;
  std::string error;
  if (!ReadMessagesFile(file, &block, &entries, &error)) {
    fprintf(stderr, "zubpak: %s: %s\n", file.c_str(), error.c_str());
    return false;
  }
  // A catalogue with no entries is still appended; it only gets a warning.
  if (entries == 0) fprintf(stderr, "zubpak: warning: %s has no entries\n", file.c_str());
  // The block, ending in its zero byte, goes straight after the module's bytes.
  module->insert(module->end(), block.begin(), block.end());
  return true;
}
