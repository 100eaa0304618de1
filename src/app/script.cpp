// The installer script. Archives carry no script the module reads yet, so every
// pass finds nothing to do.
#include "app/script.h"

#include "ui/sfx_state.h"

void RunScript(ScriptPass pass) {
  (void)pass;
  if (sfx.commentText == nullptr) return;
}
