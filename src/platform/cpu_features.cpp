// The fast-path switch.
#include "platform/cpu_features.h"

namespace {

bool portableOnly = false;

}  // namespace

void SetPortableCodeOnly(bool on) { portableOnly = on; }
bool PortableCodeOnly() { return portableOnly; }
