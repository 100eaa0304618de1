// The release of zubpak and its modules, shown by `zubpak --version`. It is set
// once, in project() of CMakeLists.txt, and generated into zub_version.h.
#pragma once

#include "zub_version.h"

#define ZUBPAK_VERSION ZUB_VERSION_TEXT
