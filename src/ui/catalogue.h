// The message catalogue: a block of replacement texts that an installer can
// carry in the module's own file, ahead of the archive. Each entry's key is the
// CRC-32 of the English text (with a kind prefix and a context), so the block
// needs no string or control ids:
//
//   ***messages***
//   ; a comment line
//   28968711="Schließen"          (the key of "s" + "Close")
//
// One catalogue per process, loaded once at start-up and read-only afterwards.
// The Windows module shows its texts through the 8-bit calls: a block written in
// UTF-8 is turned into the ANSI code page when it is loaded.
// Both builds share this code; the Win32 dialogs call the lookups below (or the
// ready-made CatalogueHook of ui/win32/catalogue_hook.h) for their titles,
// control texts, sizes and layout direction.
#pragma once

#include <cstdint>

enum CatalogueKind : int {
  kCatalogueString = 0,  // prefix "s": a string-table text (LoadText does this one)
  kCatalogueDialog = 1,  // prefix "$": a dialog title, control text, size or direction
};

constexpr int kCatalogueMaxBlock = 65536;    // bytes of the file that may belong to the block
constexpr int kCatalogueStartLength = 13;    // the block start the search compares
constexpr int kCatalogueNoSeparatorMax = 255;  // value bytes taken from a last line without a line end

// Reads the block from a file (the run driver passes the module's own path; a
// name without a separator is taken from the module's own folder): the
// search stops at the archive's marker and after 64 windows of 8192 bytes. Any
// failure leaves no catalogue, and nothing is reported. True when one was found.
bool LoadCatalogue(const char* name);
// Takes the block from memory (data from the block's first byte on; it ends at
// its first zero byte or after kCatalogueMaxBlock bytes). For zubpak's check and
// the tests; LoadCatalogue ends here too.
void SetCatalogueBlock(const char* data, int size);
// Forgets the catalogue: every lookup gives the English text again.
void FreeCatalogue();
bool HasCatalogue();

// Index of the block's start in p[0..count), -1 when none, or -2 when the
// archive's marker comes first. Only starts with 16 bytes behind them count,
// as the file search reads windows that overlap by 16 bytes.
int FindCatalogueStart(const uint8_t* p, int count);
// The 13 bytes that start a block, built at run time (the module never holds
// them in one piece: a block search over its own file would find itself).
void CatalogueStartBytes(char out[kCatalogueStartLength + 1]);

// The key of a text: CRC-32 of the kind's prefix, the context (may be null) and
// the text, as 8 lowercase hexadecimal digits and a zero byte.
void CatalogueKey(const char* text, const char* context, int kind, char key[9]);

// The catalogue's value for the text, or the text itself when there is none.
// out may be text itself (then it is left as it is when nothing is found); the
// result is cut to outSize - 1 bytes and always terminated.
//   LookupText("Cancel", buffer, 1024, "STARTDLG", kCatalogueDialog);
void LookupText(const char* text, char* out, int outSize, const char* context, int kind);

// The size entry of a dialog template ("120*110"): width and height in percent,
// both 100 without one. Each number is read as 0..kCatalogueMaxPercent.
constexpr int kCatalogueMaxPercent = 1000;
void CatalogueScale(const char* templateName, int* widthPercent, int* heightPercent);

// True when dialogs are laid out right to left: the entry of "LTR" (context
// "LTR", kind "$") reads "RTL", or the Windows module has a dialog resource
// named "RTL". Decided by LoadCatalogue.
bool CatalogueRtl();
