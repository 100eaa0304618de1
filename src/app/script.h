// The installer script held in the archive comment, run in eight passes.
#pragma once

enum ScriptPass : int {
  Window = 0,
  TempFolder = 1,
  Clean = 2,
  License = 3,
  AfterClose = 4,
  BeforeExtract = 5,
  AfterExtract = 6,
  Prepare = 7,
};

// Runs the commands of one pass over the comment text.
void RunScript(ScriptPass pass);
