// The text of a freedesktop .desktop file, the Linux form of a shell shortcut.
#pragma once

#include "app/system_services.h"
#include "platform/containers.h"

// Appends the whole entry (system paths with "/"), each value escaped as the
// Desktop Entry rules ask, Exec quoted as they ask.
void FormatDesktopEntry(const ShortcutSpec& spec, GrowArray<char>* out);
