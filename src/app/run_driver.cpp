// The run sequence: window initialisation reads the script and runs its first
// passes; Install runs the extraction between its passes; after the window the
// AfterClose pass runs unless the run was cancelled or had errors.
#include "app/run_driver.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "app/actions.h"
#include "app/command_line.h"
#include "app/installer_switches.h"
#include "app/script.h"
#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "crypto/key_derivation.h"
#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "fs/file_ops.h"
#include "fs/paths.h"
#include "platform/charset.h"
#include "platform/disk_file.h"
#include "platform/error.h"
#include "platform/name_template.h"
#include "ui/catalogue.h"
#include "ui/front_end.h"
#include "ui/log.h"
#include "app/sfx_state.h"
#include "ui/run_status.h"
#include "ui/texts.h"

// This state is shared by every part of the run; ResetSfxState rebuilds it from its default.
SfxState sfx;

namespace {

// SetFrontEnd sets this; the hooks check it for null.
FrontEnd* frontEnd = nullptr;

// The bottom layer's view of the run: texts, the log, the front end.
class SfxHooks : public RunHooks {
 public:
  const char* LoadText(int id) override { return ::LoadText(id); }
  void ReportLine(const char* text) override {
    ReportFinishedLine(text);
  }
  void ReportLineAlways(const char* text) override { ::ReportLineAlways(text); }
  // Without a front end the answer is no, so a failing step is not retried.
  bool AskRetry(const char* text, const char* caption) override {
    return frontEnd != nullptr &&
           frontEnd->ShowMessage(text, caption, kBoxExclamation | kBoxRetryCancel) == kAnswerRetry;
  }
  // This becomes false once runState is Cancelled or Closed, which tells the lower layers to stop.
  bool IsRunning() override { return runStatus.runState == Running; }
  void Pump() override {
    if (frontEnd != nullptr) frontEnd->Pump();
  }
  // Files are closed first; FinishWindow then does not return until the window is closed.
  void BeforeExit() override {
    CloseAllFiles();
    ::FinishWindow();
  }
};

SfxHooks hooks;

// The license window: the License pass fills the text; without one the window
// is never shown and counts as accepted.
bool RunLicenseWindow() {
  // The License pass may leave heap text in licenseText. It is freed and cleared after the dialog,
  // so the window is shown once.
  RunScript(License);
  if (sfx.licenseText == nullptr) return true;
  bool accepted = frontEnd->LicenseDialog(sfx.licenseTitle, sfx.licenseText);
  free(sfx.licenseText);
  sfx.licenseText = nullptr;
  return accepted;
}

class StartWindow : public StartWindowEvents {
 public:
  void OnInit() override;
  void OnInstall() override;
  void OnCancel() override;

 private:
  void RunTest();
};

// The test result box uses this title when the script set none.
constexpr const char* kDefaultTitle = "Zubpak self-extracting archive";

// After errors the Install button reads Close and a summary names the kind.
void ShowErrorSummary() {
  // Setting finished makes the next Install press end the window instead of extracting again.
  runStatus.finished = true;
  frontEnd->SetInstallCaption(LoadText(kTextClose));
  int code = GetExitCode();
  // The summary kind follows the exit code: CreateError and CrcError have their own summaries, and
  // any other code gets the general one.
  int id = code == CreateError ? kTextCreateErrorsSummary
           : code == CrcError  ? kTextCrcErrorsSummary
                               : kTextErrorsSummary;
  frontEnd->ShowMessage(LoadText(id), LoadText(kTextError), kBoxExclamation);
}

void StartWindow::OnInit() {
  sfx.windowOpen = true;
  char current[kNarrowMax];
  if (GetCurrentDir(current, sizeof current)) frontEnd->SetDestination(current);
  // logMode is cleared before the passes run, so a pass can set it to keep the default text off
  // the window.
  runStatus.logMode = false;
  LoadScript(sfx.ownPath);
  // Script passes run only when the archive comment held text.
  if (sfx.commentLength > 0) RunScript(Prepare);
  if (sfx.testSwitch) {
    // A test writes nothing: no temporary folder, no questions before it runs.
    sfx.tempMode = false;
    if (sfx.silentMode == 0) sfx.silentMode = 2;
  }
  if (!runStatus.logMode) {
    char text[2048] = "";
    // The default text is every text in the default range, each preceded by a space, cut at 2048
    // bytes.
    for (int id = kTextDefaultFirst; id <= kTextDefaultLast; ++id) {
      AppendText(text, " ", sizeof text);
      AppendText(text, LoadText(id), sizeof text);
    }
    if (sfx.silentMode == 0) frontEnd->ShowText(text);
  }
  if (sfx.commentLength > 0) {
    RunScript(Window);
    if (sfx.introText != nullptr && sfx.silentMode == 0) {
      frontEnd->ShowText(sfx.introText);
      free(sfx.introText);
      sfx.introText = nullptr;
    }
    // The license is skipped in silent mode 1 and in tests. A refusal cancels the run and ends the
    // window before any install.
    if (sfx.silentMode != 1 && !sfx.testSwitch && !RunLicenseWindow()) {
      runStatus.runState = Cancelled;
      frontEnd->EndWindow(1);
      return;
    }
    if (!sfx.testSwitch) RunScript(TempFolder);
  }
  // The destination switch overrides the current folder and script defaults, except when temporary
  // mode chose the folder.
  if (sfx.destinationSwitch[0] != 0 && !sfx.tempMode) {
    char destination[kNarrowMax];
    CopyText(destination, sfx.destinationSwitch, sizeof destination);
    SlashesToBackslashes(destination, nullptr, 0);
    frontEnd->SetDestination(destination);
  }
  if (sfx.silentMode == 2) frontEnd->EnableControl(kControlDestination, false);
  if (sfx.tempMode) {
    frontEnd->EnableControl(kControlBrowse, false);
    frontEnd->EnableControl(kControlDestination, false);
  }
  // Silent mode 1 sends Install at once, and the other silent modes queue it. Neither happens
  // after a refused license.
  if (sfx.silentMode != 0 && runStatus.runState == Running) {
    if (sfx.silentMode == 1) frontEnd->SendInstall();
    else frontEnd->QueueInstall();
  }
}

void StartWindow::OnInstall() {
  char destination[kNarrowMax];
  frontEnd->GetDestination(destination, sizeof destination);
  if (runStatus.finished) {
    // fatalWait is set only by FinishWindow, whose loop pumps until runState is Closed; setting
    // Closed here lets that loop end.
    if (runStatus.fatalWait) runStatus.runState = Closed;
    frontEnd->EndWindow(1);
    return;
  }
  // After errors, the earlier text stays so that it can still be read.
  if (runStatus.errorCount == 0) frontEnd->ClearText();
  if (sfx.testSwitch) {
    RunTest();
    return;
  }
  // The folder chain is created before changing into it. A failure counts as an error, sets
  // Warning and ends the window with 0.
  MakeFolderChain(destination, nullptr, false);
  if (!SetCurrentDir(destination)) {
    char text[kNarrowMax + 300];
    FormatNameTemplate(text, sizeof text, "\"%s\"\n", destination);
    AppendText(text, LoadText(kTextFolderNotAccessible), sizeof text);
    SetExitCode(Warning);
    frontEnd->ShowMessage(text, LoadText(kTextError), kBoxExclamation);
    ++runStatus.errorCount;
    frontEnd->EndWindow(0);
    return;
  }
  // The destination is saved only after it has become the current folder.
  SaveDestination(destination);
  runStatus.extracting = true;
  frontEnd->EnableControl(kControlBrowse, false);
  frontEnd->EnableControl(kControlDestination, false);
  frontEnd->EnableControl(kControlInstall, false);
  // The passes run in a fixed order: BeforeExtract, Clean, extraction, then AfterExtract. The
  // controls stay disabled throughout, so the destination cannot change mid-run.
  RunScript(BeforeExtract);
  RunScript(Clean);
  StartExtraction(sfx.ownPath);
  RunScript(AfterExtract);
  frontEnd->EnableControl(kControlInstall, true);
  runStatus.extracting = false;
  if (runStatus.errorCount > 0) {
    ShowErrorSummary();
  } else {
    frontEnd->ShowSummary(sfx.filesWritten, sfx.bytesWritten, destination);
    frontEnd->EndWindow(1);
  }
}

// -t: the extraction decodes and checks every entry and writes nothing; no
// script pass runs around it.
void StartWindow::RunTest() {
  runStatus.extracting = true;
  frontEnd->EnableControl(kControlInstall, false);
  StartExtraction(sfx.ownPath);
  frontEnd->EnableControl(kControlInstall, true);
  runStatus.extracting = false;
  if (runStatus.errorCount > 0) {
    ShowErrorSummary();
    return;
  }
  // With the silent switch, a clean test shows the log instead of a message box.
  if (sfx.silentSwitch) {
    frontEnd->ShowLog();
  } else {
    char text[200];
    FormatText(text, sizeof text, "%u files tested, no errors found", unsigned(sfx.filesWritten));
    frontEnd->ShowMessage(text, sfx.title[0] != 0 ? sfx.title : kDefaultTitle, kBoxOk);
  }
  frontEnd->EndWindow(1);
}

// Outside extraction, or during extraction with no errors, the window ends as Closed. During
// extraction with errors the state stays Cancelled and the window stays open; for example, with
// two errors, IsRunning turns false and the window remains.
void StartWindow::OnCancel() {
  if (runStatus.extracting) runStatus.runState = Cancelled;
  if (!runStatus.extracting || runStatus.errorCount == 0) {
    runStatus.runState = Closed;
    frontEnd->EndWindow(0);
  }
}

StartWindow startWindow;

}  // namespace

// The extraction layer gets the same front end.
void SetFrontEnd(FrontEnd* fe) {
  frontEnd = fe;
  SetExtractionUi(fe);
}

FrontEnd* GetFrontEnd() { return frontEnd; }

// The heap texts are freed before the destructor runs, because the state is then rebuilt in place
// with placement new.
void ResetSfxState() {
  free(sfx.commentText);
  free(sfx.introText);
  free(sfx.licenseText);
  sfx.~SfxState();  // wipes the password
  new (&sfx) SfxState();
  ResetRunStatus();
}

// The comment is copied into a NUL-terminated heap buffer. Any failure leaves the previous
// commentText and commentLength as they were, and commentLength decides whether passes run.
void LoadScript(const char* ownPath) {
  ResetErrors();
  ArchiveReader archive(&sfx.password);
  if (!archive.OpenArchive(ownPath, nullptr)) return;
  GrowArray<uint8_t> comment;
  if (!FetchComment(archive, &comment)) return;
  char* text = static_cast<char*>(malloc(size_t(comment.Size()) + 1));
  if (text == nullptr) return;
  if (comment.Size() > 0) memcpy(text, comment.Data(), size_t(comment.Size()));
  text[comment.Size()] = 0;
  free(sfx.commentText);
  sfx.commentText = text;
  sfx.commentLength = comment.Size();
}

void StartExtraction(const char* ownPath) {
  ResetErrors();
  ExtractOptions options;
  // 'T' decodes and checks without writing; the mask "*" selects every entry of the program's own
  // file.
  options.command = sfx.testSwitch ? 'T' : 'X';
  options.fileMasks.Add("*");
  options.archiveNames.Add(ownPath);
  options.restoreSecurity = true;
  options.passwords = &sfx.password;
  Extractor extractor;
  extractor.Run(options);
  // These counts feed the summary and the test message.
  sfx.filesWritten = extractor.extractedFiles;
  sfx.bytesWritten = extractor.extractedBytes;
}

// BeforeExit reaches this. The window is shown and pumped until it is Closed; after that the
// temporary folder goes and the secrets are wiped.
void FinishWindow() {
  runStatus.finished = true;
  if (sfx.windowOpen && frontEnd != nullptr) frontEnd->SetInstallCaption(LoadText(kTextClose));
  runStatus.extracting = false;
  runStatus.fatalWait = true;
  if (sfx.windowOpen && frontEnd != nullptr) {
    frontEnd->ShowWindow(true);
    // Without a script and outside log mode, Install is pressed on the user's behalf. Because
    // finished and fatalWait are already set, OnInstall sets Closed and ends the window, so the
    // loop below ends without user input.
    if (sfx.commentLength == 0 && !runStatus.logMode) frontEnd->SendInstall();
    while (runStatus.runState != Closed) frontEnd->Pump();
  }
  if (sfx.tempMode) DeleteTempFolder();
  // The process ends right after: wipe what held the password.
  sfx.password.Wipe();
  WipeKeyCache();
}

int RunModule(const char* commandLine, const char* ownPath, FrontEnd* fe) {
  SetFrontEnd(fe);
  SetRunHooks(&hooks);
  BuildLeadByteTable();
  ParseCommandLine(commandLine);
  CopyText(sfx.ownPath, ownPath, sizeof sfx.ownPath);
  SetPathVariable("sfxname", sfx.ownPath);
  LoadCatalogue(sfx.ownPath);
  // Help and list return before the start window, so neither runs a script pass.
  if (sfx.helpSwitch) return ShowInstallerHelp(fe);
  if (sfx.listSwitch) {
    int code = ListInstallerEntries(fe);
    sfx.password.Wipe();
    WipeKeyCache();
    return code;
  }
  fe->RunStartWindow(&startWindow);
  sfx.windowOpen = false;
  // AfterClose runs only when the window ended still Running, with no errors and not as a test.
  if (runStatus.runState == Running && runStatus.errorCount == 0 && !sfx.testSwitch) RunScript(AfterClose);
  if (sfx.tempMode) DeleteTempFolder();
  sfx.password.Wipe();
  free(sfx.commentText);
  sfx.commentText = nullptr;
  sfx.commentLength = 0;
  free(sfx.introText);  // kept when a silent run never showed it
  sfx.introText = nullptr;
  // An exit code of 0 after a cancel or close becomes UserBreak; for example, closing the window
  // without installing leaves runState Closed.
  if (GetExitCode() == 0 && runStatus.runState != Running) SetExitCode(UserBreak);
  // The state is set to Closed so that anything still checking IsRunning stops.
  runStatus.runState = Closed;
  return GetExitCode();
}
