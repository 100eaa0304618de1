// Fuzzes the installer script: the line, field and block readers over the whole
// input, and RunScript in the passes that act only on the run state and the
// front end (Prepare, Window, License), so a fuzz run never starts programs,
// deletes files or writes shortcuts. Properties: no crash, no hang, every
// result within its buffer, introText within its limit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "app/script.h"
#include "ui/headless_front_end.h"
#include "app/sfx_state.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  char* text = static_cast<char*>(malloc(size + 1));
  memcpy(text, data, size);
  text[size] = 0;

  static ScriptLine line;
  char field[64];
  for (const char* p = text; (p = ReadScriptLine(p, true, &line)) != nullptr;) {
    Check(strlen(line.name) < sizeof line.name && strlen(line.value) < sizeof line.value);
    const char* f = line.value;
    for (int i = 0; i < kScriptFields; ++i) {
      f = NextField(f, field, sizeof field);
      Check(strlen(field) < sizeof field);
    }
  }
  char* block = ReadTextBlock(text);
  Check(strlen(block) < size_t(kTextBlockSize));
  free(block);

  // No environment variable changes what is read: ProgramFilesDir and SavePath
  // values come from a registry file that does not exist.
  setenv("XDG_CONFIG_HOME", "/nonexistent-zub-fuzz", 1);
  static HeadlessFrontEnd front{HeadlessAnswers{}};
  SetFrontEnd(&front);
  ResetSfxState();
  sfx.commentText = text;
  sfx.commentLength = int(size);
  for (ScriptPass pass : {Prepare, Window, License}) RunScript(pass);
  Check(sfx.introText == nullptr || strlen(sfx.introText) < size_t(kIntroTextLimit));
  ResetSfxState();  // frees the text with the rest
  SetFrontEnd(nullptr);
  return 0;
}
