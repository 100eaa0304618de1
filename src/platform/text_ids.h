// The ids of the string table's texts, every one in this one list. The bottom
// layer reports with some of them through its hooks; the texts themselves, and
// their replacement through the message catalogue, are ui/'s (ui/texts.h).
#pragma once

enum TextId : int {
  kTextSelectFolder = 100,
  kTextExtracting = 101,
  kTextSkipping = 102,
  kTextUnexpectedEnd = 103,
  kTextHeaderCorrupt = 104,
  kTextNotEnoughMemory = 107,
  kTextUnknownMethod = 108,
  kTextCannotOpen = 109,
  kTextCannotCreate = 110,
  kTextCannotCreateFolder = 111,
  kTextCrcFailedEncrypted = 112,
  kTextCrcFailed = 113,
  kTextPackedCrcFailed = 114,
  kTextWrongPassword = 115,
  kTextWriteError = 116,
  kTextReadError = 117,
  kTextCloseError = 118,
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
  kTextSeekError = 516,
  kTextSecurityFailed = 996,  // no text in the table: shown only when a catalogue supplies one
};
