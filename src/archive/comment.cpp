// Comment reading. Archives written so far carry no comment block the module
// reads yet, so there is never a comment.
#include "archive/comment.h"

#include "archive/archive_reader.h"

bool FetchComment(ArchiveReader& archive, GrowArray<uint8_t>* out) {
  (void)archive;
  out->Clear();
  return false;
}
