// Fuzzes the message catalogue: the block start search over raw file bytes,
// the unescaping and line rules of a block, and every kind of lookup. The first
// byte chooses the output buffer's size. Properties: no crash, every result
// terminated within its buffer, never a line separator in a value, sizes within
// their limits. With the first byte's high bit set the input is also read as
// a module's file through LoadCatalogue (from a memory file), so the windowed
// search with its overlaps runs too.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ui/catalogue.h"
#include "ui/texts.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

void CheckResult(const char* out, int size) {
  size_t n = strnlen(out, size_t(size));
  Check(n < size_t(size));
  Check(memchr(out, 0x0C, n) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  int outSize = 1 + (data[0] & 0x7F) * 8;  // 1 to 1017 bytes
  bool asFile = (data[0] & 0x80) != 0;
  ++data;
  --size;
  int at = FindCatalogueStart(data, int(size));
  Check(at == -1 || at == -2 || (at >= 0 && at <= int(size) - 16));

  SetCatalogueBlock(reinterpret_cast<const char*>(data), int(size));
  static int file = memfd_create("module", 0);
  if (asFile && file >= 0 && ftruncate(file, 0) == 0 && pwrite(file, data, size, 0) == ssize_t(size)) {
    char name[64];
    snprintf(name, sizeof name, "/proc/self/fd/%d", file);
    bool found = LoadCatalogue(name);
    Check(found == HasCatalogue());
  }
  char* out = static_cast<char*>(malloc(size_t(outSize)));
  for (int id = 100; id <= 155; ++id) {
    const char* english = BuiltInText(id);
    LookupText(english != nullptr ? english : "", out, outSize, nullptr, kCatalogueString);
    CheckResult(out, outSize);
    Check(strlen(LoadText(id)) < 256);
  }
  static const char* const kDialogs[] = {"STARTDLG", "GETPASSWORD1", "ASKNEXTVOL", "REPLACEFILEDLG",
                                         "RENAMEDLG", "LICENSEDLG", "LTR"};
  for (const char* name : kDialogs) {
    for (const char* text : {"", "Cancel", "OK", "LTR", name}) {
      LookupText(text, out, outSize, name, kCatalogueDialog);
      CheckResult(out, outSize);
    }
    int width = -1, height = -1;
    CatalogueScale(name, &width, &height);
    Check(width >= 0 && width <= kCatalogueMaxPercent && height >= 0 && height <= kCatalogueMaxPercent);
  }
  // A lookup in place, the way LoadText makes it.
  char buffer[256] = "Close";
  LookupText(buffer, buffer, sizeof buffer, nullptr, kCatalogueString);
  CheckResult(buffer, sizeof buffer);
  free(out);
  FreeCatalogue();
  return 0;
}
