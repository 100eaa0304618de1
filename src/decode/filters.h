// Filter state of the LZ decoder: the program table, the pending filters and
// the filter machine.
#pragma once

struct FilterState {};
