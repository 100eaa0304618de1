// Post-extraction actions. Temporary mode and SavePath come with the script; until
// then there is nothing to remove or remember.
#include "app/actions.h"

#include "ui/sfx_state.h"

void DeleteTempFolder() {
  if (!sfx.tempMode || sfx.keepTempFolder) return;
}

void SaveDestination(const char* destination) {
  (void)destination;
  if (!sfx.savePathEnabled) return;
}
