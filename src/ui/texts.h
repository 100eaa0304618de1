// Texts by string-table id, passed through the message catalogue.
#pragma once

#include "platform/text_ids.h"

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
