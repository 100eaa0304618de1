// SOURCE_DATE_EPOCH: read once, then every stored time is clamped to it.
#include "zubpak/create/source_date.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The limit in seconds since 1970, or -1 when none is set.
long long SourceDate() {
  static const long long limit = [] {
    const char* text = getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr || text[0] == 0) return -1LL;
    long long value = 0;
    for (const char* p = text; *p != 0; ++p) {
      if (*p < '0' || *p > '9' || value > (1LL << 40)) {
        fprintf(stderr, "zubpak: SOURCE_DATE_EPOCH is not a number of seconds; ignored\n");
        return -1LL;
      }
      value = value * 10 + (*p - '0');
    }
    return value;
  }();
  return limit;
}

}  // namespace

struct timespec ClampToSourceDate(const struct timespec& t) {
  long long limit = SourceDate();
  if (limit < 0 || t.tv_sec < limit || (t.tv_sec == limit && t.tv_nsec == 0)) return t;
  struct timespec clamped = {};
  clamped.tv_sec = time_t(limit);
  return clamped;
}
