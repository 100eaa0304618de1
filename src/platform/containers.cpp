// TextList: strings back to back with their terminators; twins in a second array,
// each tied to its string by the string's byte offset.
#include "platform/containers.h"

// The returned offset is the byte size of text_ before the append, so offsets only grow: Add("ab")
// returns 0 and the next Add("c", u"x") returns 3, leaving owners_ as {3}. A twin is stored only
// when non-empty, and its owner offset is what lets GetNext pair it back up.
int TextList::Add(const char* text, const char16* twin) {
  int offset = text_.Size();
  text_.Append(text, int(strlen(text)) + 1);
  if (twin != nullptr && twin[0] != 0) {
    owners_.Append(offset);
    twins_.Append(twin, WideLength(twin) + 1);
  }
  ++count_;
  return offset;
}

bool TextList::GetNext(const char** text, const char16** twin) {
  if (readPos_ >= text_.Size()) {
    *text = nullptr;
    if (twin != nullptr) *twin = nullptr;
    return false;
  }
  *text = text_.Data() + readPos_;
  const char16* found = nullptr;
  // Twins are matched in step with reading: the next unread owner offset is compared with the
  // string being read. This relies on owners_ being ascending and on every read starting from
  // Rewind.
  if (ownerPos_ < owners_.Size() && owners_[ownerPos_] == readPos_) {
    found = twins_.Data() + twinPos_;
    ++ownerPos_;
    twinPos_ += WideLength(found) + 1;
  }
  if (twin != nullptr) *twin = found;
  readPos_ += int(strlen(*text)) + 1;
  return true;
}

bool TextList::GetNext(char* text, char16* wide, int size) {
  const char* s;
  const char16* w;
  if (!GetNext(&s, &w)) return false;
  CopyText(text, s, size);
  // A string with no twin gives an empty wide copy.
  if (wide != nullptr) CopyWide(wide, w != nullptr ? w : u"", size);
  return true;
}

void TextList::Clear() {
  Rewind();
  text_.Clear();
  twins_.Clear();
  owners_.Clear();
  count_ = 0;
}
