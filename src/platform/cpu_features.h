// One switch over the processor's fast paths (carry-less multiplication for
// CRC-32, the AES and SHA instructions). Each path detects its instructions by
// itself; with the switch on, all of them take their portable code instead, so
// tests and benchmarks compare both on one machine.
#pragma once

void SetPortableCodeOnly(bool on);
bool PortableCodeOnly();
