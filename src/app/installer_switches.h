// The installer's own answers: --help (or -?) and --list. Each runs instead of
// the start window, writes nothing and starts nothing.
#pragma once

class FrontEnd;

// The title, the switches and the exit codes. Encrypted headers are not
// opened for it: their installer shows the default title. Returns 0.
int ShowInstallerHelp(FrontEnd* frontEnd);

// One line per entry (size, date, name) and a total, as zubpak list prints
// those columns; the password is asked first when the headers are encrypted.
// Returns the exit code of the reading (3 for a wrong password).
int ListInstallerEntries(FrontEnd* frontEnd);
