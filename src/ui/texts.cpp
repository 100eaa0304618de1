// The built-in string table and the catalogue that may replace its texts.
#include "ui/texts.h"

#include <cstdlib>
#include <cstring>

#include "platform/base.h"
#include "platform/error.h"
#include "ui/catalogue.h"

namespace {

// Pairs a string-table id with its text; every table below is searched front to back and the first
// entry with a matching id wins.
struct TextEntry {
  int id;
  const char* text;
};

// The texts that name a Windows control, key or Windows itself, in each
// module's words; the Linux terminal has a prompt and Enter instead of buttons
// and a folder tree.
const TextEntry kWindowsWording[] = {
    {127, "Errors encountered while performing the operation\nLook at the information window for "
          "more details"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and "
          "restart this installation"},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
};
// Holds the same six ids as kWindowsWording, so swapping the two tables per build still gives each
// id exactly one wording in each table.
const TextEntry kLinuxWording[] = {
    {127, "Errors encountered while performing the operation\nLook at the messages above for more "
          "details"},
    {131, "Some files could not be created.\nPlease close all applications and restart this "
          "installation"},
    {150, "<ul><li>Press <b>Enter</b> at the destination prompt"},
    {151, "to install into the folder shown there."},
    {152, "To install elsewhere, type another folder"},
    {153, "first.</li>"},
};
#ifdef _WIN32
// The references are typed as arrays of six, so a wording table with any other count stops the
// build rather than being read past its end.
const TextEntry (&kOwnWording)[6] = kWindowsWording;
const TextEntry (&kOtherWording)[6] = kLinuxWording;
#else
const TextEntry (&kOwnWording)[6] = kLinuxWording;
const TextEntry (&kOtherWording)[6] = kWindowsWording;
#endif

// Texts shared by both builds; ids found in kOwnWording are not repeated here, because BuiltInText
// searches the own wording first.
const TextEntry kTexts[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the "
          "installation"},
    {133, "All files"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
};

// A catalogue replacement; a slot is free while text is null, and a used slot owns its malloc'd
// copy until SetCatalogueText frees it.
struct Replacement {
  int id;
  char* text;
};
// Only 32 ids can be replaced at once; when every slot is used, a further SetCatalogueText keeps
// the built-in text.
Replacement replacements[32];

// Eight result buffers handed out in turn: the ninth LoadText call reuses the first buffer.
char buffers[8][256];
int nextBuffer = 0;

}  // namespace

// Every slot with this id is freed first, so at most one slot ever holds an id; a null text stops
// after that and restores the built-in text.
void SetCatalogueText(int id, const char* text) {
  for (auto& r : replacements)
    if (r.text != nullptr && r.id == id) {
      free(r.text);
      r.text = nullptr;
    }
  if (text == nullptr) return;
  for (auto& r : replacements)
    if (r.text == nullptr) {
      size_t n = strlen(text) + 1;
      r.text = static_cast<char*>(malloc(n));
      if (r.text == nullptr) ReportOutOfMemory();
      memcpy(r.text, text, n);
      r.id = id;
      return;
    }
}

// Searches only the other build's six entries; any other id gives null.
const char* OtherBuildText(int id) {
  for (const auto& e : kOtherWording)
    if (e.id == id) return e.text;
  return nullptr;
}

// Own wording first, then the shared table; null when neither has the id.
const char* BuiltInText(int id) {
  for (const auto& e : kOwnWording)
    if (e.id == id) return e.text;
  for (const auto& e : kTexts)
    if (e.id == id) return e.text;
  return nullptr;
}

// An unknown id starts from "", and a replacement overrides the built-in text; the result is then
// put through the catalogue in the buffer itself.
const char* LoadText(int id) {
  const char* text = BuiltInText(id);
  if (text == nullptr) text = "";
  for (const auto& r : replacements)
    if (r.text != nullptr && r.id == id) text = r.text;
  char* buffer = buffers[nextBuffer];
  // Wraps after the last buffer: after index 7, (7 + 1) % 8 gives 0.
  nextBuffer = (nextBuffer + 1) % 8;
  CopyText(buffer, text, sizeof buffers[0]);
  LookupText(buffer, buffer, sizeof buffers[0], nullptr, kCatalogueString);
  return buffer;
}
