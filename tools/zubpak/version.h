// The release of zubpak and its modules, shown by `zubpak --version` and used
// as the package version (cmake/Install.cmake reads this line).
#pragma once

#define ZUBPAK_VERSION "0.9.0"
