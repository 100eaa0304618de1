// Wildcard matching of names against masks with * and ?, case ignored.
#pragma once

bool WildcardMatch(const char* mask, const char* name);
// Whole-path mode: folder parts by path rules; a name part beginning with the
// reserved prefix "__zub_" never matches.
bool MatchMask(const char* mask, const char* name);
