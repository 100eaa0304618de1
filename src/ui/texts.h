// Texts by string-table id, passed through the message catalogue.
#pragma once

enum TextId : int {
  kTextSelectFolder = 100,
  kTextExtracting = 101,
  kTextSkipping = 102,
  kTextUnexpectedEnd = 103,
  kTextHeaderCorrupt = 104,
  kTextUnknownMethod = 108,
  kTextCannotCreateFolder = 111,
  kTextCrcFailedEncrypted = 112,
  kTextCrcFailed = 113,
  kTextPackedCrcFailed = 114,
  kTextWrongPassword = 115,
  kTextVolumeAbsent = 119,
  kTextUnknownFormat = 120,
  kTextExtractingFrom = 121,
  kTextNextVolume = 123,
  kTextArchiveHeaderCorrupt = 124,
  kTextClose = 125,
  kTextError = 126,
  kTextErrorsSummary = 127,
  kTextBytes = 128,
  kTextModifiedOn = 129,
  kTextFolderNotAccessible = 130,
  kTextCreateErrorsSummary = 131,
  kTextCrcErrorsSummary = 132,
  kTextAllFiles = 133,
  kTextDefaultFirst = 150,
  kTextDefaultLast = 155,
  kTextSecurityFailed = 996,  // no text in the table: shown only when a catalogue supplies one
};

// The text of an id, in one of eight buffers used in rotation, so up to eight
// fetched texts stay valid at once. Never null; "" for an unknown id.
const char* LoadText(int id);
// The string table's own text of an id (no replacement, no catalogue), or null
// when the table has none.
const char* BuiltInText(int id);
// The other module's wording of an id where the two differ (texts that name
// Windows get a Linux wording in the Linux build), or null.
const char* OtherBuildText(int id);
// Replaces the built-in text of an id for the rest of the process (null
// restores it); the message catalogue then looks up the replaced text.
void SetCatalogueText(int id, const char* text);
