// SOURCE_DATE_EPOCH, the reproducible-builds convention: when it is set, no
// stored time is later than it, so two trees that differ only in newer times
// (two checkouts of one revision) give the same archive.
#pragma once

#include <ctime>

// t, or the time SOURCE_DATE_EPOCH names when t is later (as tar's
// --clamp-mtime does). A value that is not a decimal count of seconds is
// ignored with a warning on standard error.
struct timespec ClampToSourceDate(const struct timespec& t);
