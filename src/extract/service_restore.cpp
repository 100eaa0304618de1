// The check shared by both systems' restorers.
#include "extract/service_restore.h"

bool IsStreamPart(const char16* part, int n) {
  if (n < 2 || part[0] != ':') return false;
  for (int i = 0; i < n && part[i] != 0; ++i)
    if (part[i] == '\\' || part[i] == '/') return false;
  return true;
}
