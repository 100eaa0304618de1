// zubpak: creates, lists, tests and extracts Zub archives and makes installers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/base.h"
#include "ui/posix/progress_line.h"
#include "ui/progress_meter.h"
#include "zubpak/cli/commands.h"
#include "zubpak/cli/password_prompt.h"
#include "zubpak/create/create.h"
#include "zubpak/create/messages.h"
#include "zubpak/create/module_locator.h"
#include "zubpak/create/module_resources.h"
#include "zubpak/create/script_check.h"
#include "zubpak/format/encryption.h"
#include "zubpak/format/unfinished_files.h"
#include "zubpak/version.h"

namespace {

// Ctrl-C, a hang-up or a kill while an archive is written: every file still
// under its temporary name goes, and zubpak ends with 255, as a cancelled
// extraction does. The signals are blocked in every thread and taken by one
// that waits for them, so the clean-up runs as ordinary code. A signal the
// caller had ignored (a job started with nohup) stays ignored.
void RemoveUnfinishedFilesOnSignals() {
  // Only signals that are not already ignored are added to the set. A job started with nohup
  // therefore keeps ignoring SIGHUP, and it is not blocked or awaited.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&set, sig);
  }
  // The mask is set in the calling thread before the waiter is started. Threads made afterwards
  // inherit it, so these signals reach the process only through sigwait and never interrupt the
  // packing code.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    // A failed wait leaves the signals blocked, and nothing is cleaned up on them.
    if (sigwait(&set, &sig) != 0) return;
    static const char kText[] = "\nzubpak: interrupted; the unfinished archive is removed\n";
    // The message is best effort: a failed write does not stop the removal that follows.
    if (write(2, kText, sizeof kText - 1) < 0) {
      // nothing more to say
    }
    // Runs on the waiter thread. It removes every file still under its temporary name and ends the
    // process with 255, the code of a cancelled extraction.
    RemoveUnfinishedFilesAndExit(255);
  }).detach();
}

const char kUsage[] =
    "usage: zubpak create [options] ARCHIVE PATH...\n"
    "       zubpak list [options] ARCHIVE\n"
    "       zubpak test [options] ARCHIVE\n"
    "       zubpak extract [options] ARCHIVE [-C DIR]\n"
    "       zubpak messages > FILE\n"
    "       zubpak COMMAND --help\n"
    "       zubpak --version\n";

const char kCreateHelp[] =
    "usage: zubpak create [options] ARCHIVE PATH...\n"
    "Stores files and folders (relative paths, as given) in a new archive; an\n"
    "existing ARCHIVE is replaced.\n"
    "  --method lz|ppmd|store  how data is stored (default lz)\n"
    "  --level 1..5       compression level (default 3)\n"
    "  --ppmd-order N     PPMd model order, 2..64 (default 16)\n"
    "  --ppmd-memory MB   PPMd model memory, 1..256 MB (default: four times the\n"
    "                     data, at least 8)\n"
    "  --solid            one solid stream across files (the default with --sfx)\n"
    "  --no-solid         each file packed on its own (the default without --sfx)\n"
    "  --threads N        threads for packing (default: the number of cores); the\n"
    "                     archive is the same for every N\n"
    "  --filter auto|none filters for executable code and tables (default auto)\n"
    "  --volume-size SIZE split into volumes of at most SIZE bytes (k, m, g suffixes)\n"
    "  --volume-names part|old   volume names: a.part2.zub or a.z00 (default part)\n"
    "  --comment FILE     store FILE as the archive comment\n"
    "  --script FILE      the same for an installer script, checked first\n"
    "  --sfx MODULE       make an installer: MODULE followed by the archive; MODULE\n"
    "                     is a path or linux, windows (32-bit) or windows64\n"
    "  --messages FILE    with --sfx: the installer's texts in another language, a\n"
    "                     catalogue made from the template of zubpak messages\n"
    "  --icon FILE.ico    with a Windows module: the installer's icon (every image)\n"
    "  --version-info KEY=VALUE   with a Windows module (repeatable): a version key\n"
    "                     (CompanyName, FileDescription, FileVersion, ProductName,\n"
    "                     ProductVersion, LegalCopyright, OriginalFilename,\n"
    "                     InternalName, Comments); versions are 1 to 4 numbers\n"
    "  --elevation asinvoker|highest|admin   with a Windows module: the rights the\n"
    "                     installer asks for when started (default asinvoker)\n"
    "  --password-file FILE   encrypt file data with the password on FILE's first line\n"
    "  --password PW      the same with PW; other users of this machine can see\n"
    "                     command lines, so prefer --password-file\n"
    "  --encrypt-headers  encrypt names and every header too; without a password\n"
    "                     option the password is asked on the terminal (no echo)\n"
    "  -q, --quiet        errors only: no volume names, progress or summary\n";

// The password options of the reading commands.
const char kPasswordHelp[] =
    "  --password-file FILE           the password is FILE's first line\n"
    "  --password PW                  the password (other users of this machine can\n"
    "                                 see command lines: prefer --password-file)\n"
    "Without them, a password that is needed is asked on the terminal (no echo).\n";

const char kExtractHelp[] =
    "usage: zubpak extract [options] ARCHIVE [-C DIR]\n"
    "Extracts every entry below DIR (default: the current folder).\n"
    "  -C DIR                         destination folder\n"
    "  --overwrite ask|always|never   existing files (default: ask on a terminal;\n"
    "                                 without one an existing file is an error)\n"
    "  -q, --quiet                    errors only: no file names, progress or summary\n";

// Every usage error prints the given help on standard error and exits with 2.
int Usage(const char* text = kUsage) {
  fputs(text, stderr);
  return 2;
}


// A decimal number in [low, high].
bool ParseInteger(const std::string& text, long low, long high, int* out) {
  // strtol takes leading blanks and a sign. The *end check refuses trailing text such as "4x", and
  // the range check refuses values outside [low, high], so "0" is refused for --threads.
  if (text.empty()) return false;
  char* end;
  long value = strtol(text.c_str(), &end, 10);
  if (*end != 0 || value < low || value > high) return false;
  *out = int(value);
  return true;
}

// A size in bytes with an optional k, m or g (1024, 1024^2, 1024^3).
bool ParseSize(const std::string& text, uint64_t* out) {
  // The first character must be a digit, so "-1" and " 5" are refused even though strtoull would
  // accept them.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end;
  unsigned long long value = strtoull(text.c_str(), &end, 10);
  uint64_t unit = 1;
  if (*end == 'k' || *end == 'K') unit = 1024, ++end;
  else if (*end == 'm' || *end == 'M') unit = 1024 * 1024, ++end;
  else if (*end == 'g' || *end == 'G') unit = 1024 * 1024 * 1024, ++end;
  // Zero is refused, and so is any character after the suffix. value > UINT64_MAX / unit refuses
  // results the multiply would overflow. Example: "2m" gives 2 × 1048576 = 2097152 bytes.
  if (*end != 0 || value == 0 || value > UINT64_MAX / unit) return false;
  *out = uint64_t(value) * unit;
  return true;
}

// The value of an option given as "--name value" or "--name=value".
bool OptionValue(const std::vector<std::string>& args, size_t* i, const char* name, std::string* value) {
  // The match needs the exact name, either alone or followed by '='. So "--password-file" never
  // matches "--password": the next character is '-', not '='.
  const std::string& a = args[*i];
  size_t n = strlen(name);
  if (a.compare(0, n, name) != 0) return false;
  if (a.size() == n) {
    // A bare option as the last argument takes no value. It falls through to the caller's later
    // checks, which report it as an unknown option.
    if (*i + 1 >= args.size()) return false;
    *value = args[++*i];
    return true;
  }
  if (a[n] != '=') return false;
  *value = a.substr(n + 1);
  return true;
}

// The value of --password, taken out of argv (and blanked there, so that it is
// not left in the process's arguments) before the arguments become strings.
char passwordArgument[kPasswordMax];
bool passwordArgumentGiven = false;
bool passwordArgumentTooLong = false;

// Runs on the raw argv before args copies it. The loop starts at 2 to skip the program and the
// command word, and it stops at "--" so that a path named "--password" after it stays a path. When
// the option is given twice, the flags follow the last one, and every value is wiped.
void TakePasswordArgument(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    char* value = nullptr;
    if (strcmp(argv[i], "--") == 0) break;
    // "--password" as the last argument takes nothing. TakePasswordArgument then leaves
    // passwordArgumentGiven false.
    if (strcmp(argv[i], "--password") == 0 && i + 1 < argc) value = argv[++i];
    else if (strncmp(argv[i], "--password=", 11) == 0) value = argv[i] + 11;
    if (value == nullptr) continue;
    size_t n = strlen(value);
    passwordArgumentGiven = true;
    passwordArgumentTooLong = n > size_t(kPasswordMax - 1);
    if (!passwordArgumentTooLong) CopyText(passwordArgument, value, kPasswordMax);
    // The value's bytes in argv itself are wiped, so the password does not stay in the process's
    // argument memory. The string copy made later holds only the wiped bytes.
    SecureWipe(value, n);
  }
}

// The password options as parsed: --password (its value is in
// passwordArgument), --password-file FILE.
struct PasswordOptions {
  // Records only that --password appeared; its value is kept in passwordArgument.
  bool argument = false;
  std::string file;

  // Handles a password option at args[*i]; false when args[*i] is none.
  bool Parse(const std::vector<std::string>& args, size_t* i) {
    std::string v;
    if (OptionValue(args, i, "--password-file", &v)) {
      file = v;
      return true;
    }
    // The value read here is the wiped copy from args and is discarded. Resolve takes the real
    // value from passwordArgument.
    if (OptionValue(args, i, "--password", &v)) {
      argument = true;
      return true;
    }
    return false;
  }

  // Fills out (kPasswordMax bytes) from the option given; an empty result when
  // none was. With `ask` and no option, asks at the terminal (twice when
  // `confirm`). Returns 0 or the exit code of a failure, its message shown.
  int Resolve(char* out, bool ask, bool confirm) const {
    out[0] = 0;
    // Giving both options is refused; neither one is preferred.
    if (argument && !file.empty()) {
      fputs("zubpak: give either --password or --password-file\n", stderr);
      return 2;
    }
    if (argument) {
      // Refuses a value too long for kPasswordMax and an empty one such as "--password=". It also
      // refuses the case where argv yielded no value.
      if (passwordArgumentTooLong || !passwordArgumentGiven || passwordArgument[0] == 0) {
        fprintf(stderr, "zubpak: --password needs a password of 1 to %d bytes\n", kPasswordMax - 1);
        return 2;
      }
      CopyText(out, passwordArgument, kPasswordMax);
      return 0;
    }
    if (!file.empty()) return ReadPasswordFile(file.c_str(), out, kPasswordMax) ? 0 : 2;
    // Without ask, no option means no password: out stays empty and 0 is returned.
    if (!ask) return 0;
    // A prompt needs a terminal on standard input. A script without one gets a message and exit
    // code 2 instead of hanging on a read.
    if (!isatty(0)) {
      fputs("zubpak: a password is needed: give --password-file FILE (or --password PW)\n", stderr);
      return 2;
    }
    if (!ReadPasswordFromTerminal("Enter password: ", out, kPasswordMax)) return 2;
    if (confirm) {
      char again[kPasswordMax];
      // The second entry is wiped in every case. The first is wiped too when the two differ, so
      // out holds a password only when 0 is returned.
      bool same = ReadPasswordFromTerminal("Repeat password: ", again, kPasswordMax) && strcmp(out, again) == 0;
      SecureWipe(again, sizeof again);
      if (!same) {
        SecureWipe(out, kPasswordMax);
        fputs("zubpak: the passwords differ\n", stderr);
        return 2;
      }
    }
    return 0;
  }
};

// The bytes of file data below the paths, for the progress of create: symbolic
// links followed as create does, each folder counted once.
uint64_t InputBytes(const std::string& path, int depth = 0) {
  struct stat st;
  // stat follows symbolic links, so the depth limit of 64 ends a walk through a link loop.
  // Anything that is neither a regular file nor a folder counts as 0 bytes, and so does a path
  // that cannot be read.
  if (depth > 64 || stat(path.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return uint64_t(st.st_size);
  if (!S_ISDIR(st.st_mode)) return 0;
  uint64_t sum = 0;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      sum += InputBytes(path + "/" + e->d_name, depth + 1);
    }
    closedir(dir);
  }
  return sum;
}

uint64_t FileSize(const std::string& path) {
  struct stat st;
  // A file that cannot be read counts as 0 bytes.
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The command line of create into options; -1 to go on, else the exit code.
int ParseCreateArguments(const std::vector<std::string>& args, CreateOptions* out, ZubpakCipher* cipher,
                         PasswordOptions* password) {
  CreateOptions& options = *out;
  std::vector<std::string> positional;
  int solid = -1;  // -1: solid for installers, else as asked
  for (size_t i = 0; i < args.size(); ++i) {
    std::string v;
    const std::string& a = args[i];
    if (a == "--help") {
      fputs(kCreateHelp, stdout);
      return 0;
    } else if (password->Parse(args, &i)) {
    } else if (a == "--encrypt-headers") {
      cipher->headers = true;
    } else if (a == "-q" || a == "--quiet") {
      quietOutput = true;
    } else if (a == "--solid" || a == "--no-solid") {
      solid = a == "--solid" ? 1 : 0;
    } else if (OptionValue(args, &i, "--threads", &v)) {
      if (!ParseInteger(v, 1, 256, &options.threads)) {
        fprintf(stderr, "zubpak: --threads must be 1 to 256\n");
        return Usage(kCreateHelp);
      }
    } else if (OptionValue(args, &i, "--method", &v)) {
      if (v == "store") options.method = PackMethod::Store;
      else if (v == "lz") options.method = PackMethod::Lz;
      else if (v == "ppmd") options.method = PackMethod::Ppmd;
      else {
        fprintf(stderr, "zubpak: unknown --method %s\n", v.c_str());
        return Usage(kCreateHelp);
      }
    } else if (OptionValue(args, &i, "--level", &v)) {
      char* end;
      long level = strtol(v.c_str(), &end, 10);
      if (*end != 0 || level < 1 || level > 5) {
        fprintf(stderr, "zubpak: --level must be 1 to 5\n");
        return Usage(kCreateHelp);
      }
      options.level = int(level);
    } else if (OptionValue(args, &i, "--sfx", &v)) {
      // ResolveModuleOption shows its own message, so the help text is not printed.
      if (!ResolveModuleOption(v, &options.sfxModule)) return 2;
    } else if (OptionValue(args, &i, "--messages", &v)) {
      options.messagesFile = v;
    } else if (OptionValue(args, &i, "--icon", &v)) {
      options.resources.iconFile = v;
    } else if (OptionValue(args, &i, "--version-info", &v)) {
      std::string why;
      if (!AddVersionString(v, &options.resources, &why)) {
        fprintf(stderr, "zubpak: %s\n", why.c_str());
        return Usage(kCreateHelp);
      }
    } else if (OptionValue(args, &i, "--elevation", &v)) {
      std::string why;
      if (!SetElevation(v, &options.resources, &why)) {
        fprintf(stderr, "zubpak: %s\n", why.c_str());
        return Usage(kCreateHelp);
      }
    } else if (OptionValue(args, &i, "--ppmd-order", &v)) {
      if (!ParseInteger(v, 2, 64, &options.ppmdOrder)) {
        fprintf(stderr, "zubpak: --ppmd-order must be 2 to 64\n");
        return Usage(kCreateHelp);
      }
    } else if (OptionValue(args, &i, "--ppmd-memory", &v)) {
      if (!ParseInteger(v, 1, 256, &options.ppmdMemoryMb)) {
        fprintf(stderr, "zubpak: --ppmd-memory must be 1 to 256 (MB)\n");
        return Usage(kCreateHelp);
      }
    } else if (OptionValue(args, &i, "--filter", &v)) {
      if (v != "auto" && v != "none") {
        fprintf(stderr, "zubpak: --filter must be auto or none\n");
        return Usage(kCreateHelp);
      }
      options.filters = v == "auto";
    } else if (OptionValue(args, &i, "--volume-size", &v)) {
      if (!ParseSize(v, &options.volumeSize)) {
        fprintf(stderr, "zubpak: bad --volume-size %s (a number with k, m or g)\n", v.c_str());
        return Usage(kCreateHelp);
      }
    } else if (OptionValue(args, &i, "--volume-names", &v)) {
      if (v == "part") options.volumeNames = VolumeNaming::Part;
      else if (v == "old") options.volumeNames = VolumeNaming::Old;
      else {
        fprintf(stderr, "zubpak: --volume-names must be part or old\n");
        return Usage(kCreateHelp);
      }
    } else if (OptionValue(args, &i, "--comment", &v)) {
      options.commentFile = v;
      // --comment and --script fill the same field. The later option wins, and that includes
      // whether the script is checked.
      options.checkScript = false;
    } else if (OptionValue(args, &i, "--script", &v)) {
      options.commentFile = v;
      options.checkScript = true;
    } else if (a == "--") {
      // Everything after "--" is positional, even names that begin with '-'.
      positional.insert(positional.end(), args.begin() + long(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      fprintf(stderr, "zubpak: unknown option %s\n", a.c_str());
      return Usage(kCreateHelp);
    } else {
      positional.push_back(a);
    }
  }
  // At least the archive and one input path are needed.
  if (positional.size() < 2) return Usage(kCreateHelp);
  if (options.resources.Any() && options.sfxModule.empty()) {
    fprintf(stderr, "zubpak: --icon, --version-info and --elevation need --sfx with a Windows module\n");
    return Usage(kCreateHelp);
  }
  if (!options.messagesFile.empty() && options.sfxModule.empty()) {
    fprintf(stderr, "zubpak: --messages needs --sfx: only an installer shows texts\n");
    return Usage(kCreateHelp);
  }
  // When neither --solid nor --no-solid was given, the choice follows --sfx. "--sfx linux" alone
  // packs solid, and a plain create does not.
  options.solid = solid < 0 ? !options.sfxModule.empty() : solid == 1;
  options.archive = positional[0];
  options.paths.assign(positional.begin() + 1, positional.end());
  // -1 means parsing succeeded. The 0 from --help and every error code end the command in Create.
  return -1;
}

// Creates the archive, with progress and a summary on a terminal (bytes read of
// the input's size) and the names of the volumes made.
int CreateWithProgress(CreateOptions options) {
  ProgressLine progress(2, 200);  // no line for work that ends at once
  bool show = progress.IsTerminal() && !quietOutput;
  uint64_t total = 0, done = 0;
  int entries = 0;
  int64_t startMs = ProgressLine::NowMs();
  if (show) {
    // The input is walked once before starting, and only when a line will be shown, so a quiet or
    // piped run does not pay for the walk.
    for (const auto& p : options.paths) total += InputBytes(p);
    progress.Start();
    options.onRead = [&](uint64_t bytes) {
      done += bytes;
      // The percentage is capped at 100 when the bytes read pass the walk's total, and empty input
      // shows 100. Example: 300 of 1200 bytes shows 25.
      progress.Show(total == 0 ? 100 : int(done > total ? 100 : done * 100 / total), int64_t(done),
                    int64_t(total));
    };
  }
  options.entriesWritten = &entries;
  std::vector<std::string> volumes;
  // Installed only now, just before any archive file exists. A Ctrl-C while arguments are parsed
  // or the password is typed still has its default effect.
  RemoveUnfinishedFilesOnSignals();
  int code = CreateArchive(options, &volumes);
  // The progress line is cleared before the volume names go to standard output.
  progress.Clear();
  if (!quietOutput)
    for (const auto& name : volumes) printf("%s\n", name.c_str());
  if (show && code == 0) {
    uint64_t out = 0;
    // When no volume names came back, the output size is the archive file's size. Otherwise the
    // sizes of the volumes are summed.
    if (volumes.empty()) out = FileSize(options.archive);
    for (const auto& name : volumes) out += FileSize(name);
    char in[24], packed[24], time[24], count[32];
    FormatSize(in, sizeof in, int64_t(done));
    FormatSize(packed, sizeof packed, int64_t(out));
    FormatDuration(time, sizeof time, (ProgressLine::NowMs() - startMs + 500) / 1000);
    FormatGrouped(count, sizeof count, uint64_t(entries));
    // Output as a percentage of the bytes read: 400 out for 1000 in gives 40. No input gives 100.
    int ratio = done == 0 ? 100 : int(out * 100 / done);
    fflush(stdout);
    fprintf(stderr, "%s entr%s, %s in, %s out (%d%%), in %s\n", count, entries == 1 ? "y" : "ies", in, packed,
            ratio, time);
  }
  return code;
}

int Create(const std::vector<std::string>& args) {
  CreateOptions options;
  ZubpakCipher cipher;
  PasswordOptions password;
  if (int code = ParseCreateArguments(args, &options, &cipher, &password); code >= 0) return code;
  // A prompt, with confirmation, happens only with --encrypt-headers. Encrypting file data alone
  // uses a password only when an option gave one.
  if (int code = password.Resolve(cipher.password, cipher.headers, true)) return code;
  // An empty password leaves options.cipher unset, so nothing is encrypted.
  if (cipher.password[0] != 0) options.cipher = &cipher;
  // Only --script asks for the script check; --comment stores the file unchecked.
  if (options.checkScript) WarnAboutScript(options.commentFile);
  return CreateWithProgress(options);
}

int Extract(const std::vector<std::string>& args) {
  std::string archive, folder;
  OverwritePolicy overwrite = OverwritePolicy::Ask;
  PasswordOptions password;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string v;
    const std::string& a = args[i];
    if (a == "--help") {
      fputs(kExtractHelp, stdout);
      fputs(kPasswordHelp, stdout);
      return 0;
    } else if (password.Parse(args, &i)) {
    } else if (a == "-q" || a == "--quiet") {
      quietOutput = true;
    } else if (a == "-C") {
      // -C takes its folder only from the next argument; "-C=DIR" is reported as an unknown
      // option.
      if (i + 1 >= args.size()) return Usage(kExtractHelp);
      folder = args[++i];
    } else if (OptionValue(args, &i, "--overwrite", &v)) {
      if (v == "ask") overwrite = OverwritePolicy::Ask;
      else if (v == "always") overwrite = OverwritePolicy::Always;
      else if (v == "never") overwrite = OverwritePolicy::Never;
      else return Usage(kExtractHelp);
    } else if (a.size() > 1 && a[0] == '-') {
      fprintf(stderr, "zubpak: unknown option %s\n", a.c_str());
      return Usage(kExtractHelp);
    } else if (archive.empty()) {
      archive = a;
    } else {
      return Usage(kExtractHelp);
    }
  }
  if (archive.empty()) return Usage(kExtractHelp);
  char secret[kPasswordMax];
  // Reading commands never prompt here. An empty password is passed on, and one that turns out to
  // be needed is asked later through the front end.
  if (int code = password.Resolve(secret, false, false)) return code;
  int code = ExtractArchive(archive, folder, overwrite, secret);
  // The local copy is wiped after extraction, whatever the exit code.
  SecureWipe(secret, sizeof secret);
  return code;
}

// Parses the arguments shared by list and test and then calls run with the archive and the
// password. -q is accepted only for test.
int OneArchive(const std::vector<std::string>& args, const char* command,
               int (*run)(const std::string&, const char*)) {
  std::string archive;
  PasswordOptions password;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help") {
      printf("usage: zubpak %s [options] ARCHIVE\n", command);
      if (strcmp(command, "test") == 0)
        fputs("  -q, --quiet                    errors only: no file names, progress or summary\n", stdout);
      fputs(kPasswordHelp, stdout);
      return 0;
    }
    if (password.Parse(args, &i)) continue;
    if (strcmp(command, "test") == 0 && (args[i] == "-q" || args[i] == "--quiet")) {
      quietOutput = true;
      continue;
    }
    // An empty argument, an unknown dash option or a second archive is a usage error, shown with
    // the general usage text.
    if (args[i].empty() || args[i][0] == '-' || !archive.empty()) return Usage();
    archive = args[i];
  }
  if (archive.empty()) return Usage();
  char secret[kPasswordMax];
  if (int code = password.Resolve(secret, false, false)) return code;
  int code = run(archive, secret);
  SecureWipe(secret, sizeof secret);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  // Must run before args copies argv, so that the strings hold only the wiped value of --password.
  TakePasswordArgument(argc, argv);
  std::vector<std::string> args(argv + 2, argv + argc);
  int code;
  if (command == "create") code = Create(args);
  else if (command == "extract" || command == "x") code = Extract(args);
  else if (command == "list" || command == "l") code = OneArchive(args, "list", ListArchive);
  else if (command == "test" || command == "t") code = OneArchive(args, "test", TestArchive);
  else if (command == "--version") {
    puts("zubpak " ZUBPAK_VERSION " (Zub archives, format 2.9)");
    code = 0;
  } else if (command == "messages") {
    if (!args.empty() && args[0] == "--help") {
      puts("usage: zubpak messages > FILE\n"
           "Prints a message catalogue with every text of the installers in English,\n"
           "ready to translate; use it with zubpak create --messages FILE --sfx MODULE.");
      code = 0;
    } else if (!args.empty()) code = Usage();
    else {
      fputs(MessagesTemplate().c_str(), stdout);
      code = 0;
    }
  } else if (command == "--help" || command == "help") {
    fputs(kUsage, stdout);
    code = 0;
  } else code = Usage();
  // The password taken from argv is wiped once the command has returned, whichever command ran.
  SecureWipe(passwordArgument, sizeof passwordArgument);
  fflush(stdout);
  return code;
}
