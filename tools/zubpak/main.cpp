// zubpak: creates, lists, tests and extracts Zub archives and makes installers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zubpak/commands.h"
#include "zubpak/create.h"

namespace {

// Printed to stderr by Usage after a bad command line, and to stdout for "zubpak --help" or
// "zubpak help"; main also takes the short forms x, l and t, which are not listed here.
const char kUsage[] =
    "usage: zubpak create [options] ARCHIVE PATH...\n"
    "       zubpak list ARCHIVE\n"
    "       zubpak test ARCHIVE\n"
    "       zubpak extract [options] ARCHIVE [-C DIR]\n"
    "       zubpak COMMAND --help\n";

// Create accepts only "store" for --method and rejects any other value.
const char kCreateHelp[] =
    "usage: zubpak create [options] ARCHIVE PATH...\n"
    "Stores files and folders (relative paths, as given) in a new archive; an\n"
    "existing ARCHIVE is replaced.\n"
    "  --method store     how data is stored (store)\n"
    "  --level 1..5       compression level (default 3)\n"
    "  --solid            one solid stream across files\n"
    "  --sfx MODULE       make an installer: MODULE followed by the archive\n";

const char kExtractHelp[] =
    "usage: zubpak extract [options] ARCHIVE [-C DIR]\n"
    "Extracts every entry below DIR (default: the current folder).\n"
    "  -C DIR                         destination folder\n"
    "  --overwrite ask|always|never   existing files (default: ask on a terminal;\n"
    "                                 without one an existing file is an error)\n";

// Exit code 2 marks a bad command line; help returns 0, and the commands return their own codes.
int Usage(const char* text = kUsage) {
  fputs(text, stderr);
  return 2;
}

// The value of an option given as "--name value" or "--name=value".
bool OptionValue(const std::vector<std::string>& args, size_t* i, const char* name, std::string* value) {
  // The argument must start with name. "--level=4" yields "4", while "--level" followed by "4"
  // yields the next argument and moves *i past it. "--levels" fails because the character after
  // the name is neither the end nor '='.
  const std::string& a = args[*i];
  size_t n = strlen(name);
  if (a.compare(0, n, name) != 0) return false;
  if (a.size() == n) {
    // A trailing "--level" with no value returns false, so Create falls through to its
    // unknown-option error.
    if (*i + 1 >= args.size()) return false;
    *value = args[++*i];
    return true;
  }
  if (a[n] != '=') return false;
  *value = a.substr(n + 1);
  return true;
}

int Create(const std::vector<std::string>& args) {
  CreateOptions options;
  std::vector<std::string> positional;
  // Options and positional arguments may be mixed in any order. The first positional argument is
  // the archive and the rest are paths.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string v;
    const std::string& a = args[i];
    if (a == "--help") {
      fputs(kCreateHelp, stdout);
      return 0;
    } else if (a == "--solid") {
      options.solid = true;
    } else if (OptionValue(args, &i, "--method", &v)) {
      if (v != "store") {
        fprintf(stderr, "zubpak: unknown --method %s\n", v.c_str());
        return Usage(kCreateHelp);
      }
      options.method = v;
    } else if (OptionValue(args, &i, "--level", &v)) {
      char* end;
      // Requiring *end to be 0 rejects "3x". An empty value parses as 0 and fails the range check.
      long level = strtol(v.c_str(), &end, 10);
      if (*end != 0 || level < 1 || level > 5) {
        fprintf(stderr, "zubpak: --level must be 1 to 5\n");
        return Usage(kCreateHelp);
      }
      options.level = int(level);
    } else if (OptionValue(args, &i, "--sfx", &v)) {
      options.sfxModule = v;
    } else if (a == "--") {
      positional.insert(positional.end(), args.begin() + long(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      fprintf(stderr, "zubpak: unknown option %s\n", a.c_str());
      return Usage(kCreateHelp);
    } else {
      positional.push_back(a);
    }
  }
  // At least the archive and one path are needed, e.g. "create a.zub dir".
  if (positional.size() < 2) return Usage(kCreateHelp);
  options.archive = positional[0];
  options.paths.assign(positional.begin() + 1, positional.end());
  return CreateArchive(options);
}

int Extract(const std::vector<std::string>& args) {
  std::string archive, folder;
  OverwritePolicy overwrite = OverwritePolicy::Ask;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string v;
    const std::string& a = args[i];
    if (a == "--help") {
      fputs(kExtractHelp, stdout);
      return 0;
    } else if (a == "-C") {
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
  return ExtractArchive(archive, folder, overwrite);
}

int OneArchive(const std::vector<std::string>& args, const char* command, int (*run)(const std::string&)) {
  // Only a lone "--help" prints this command's usage. "--help" alongside an archive fails the
  // check below.
  if (args.size() == 1 && args[0] == "--help") {
    printf("usage: zubpak %s ARCHIVE\n", command);
    return 0;
  }
  // Exactly one argument is required, and it must not look like an option.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return Usage();
  return run(args[0]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  // The arguments after the command word, passed to the command's parser.
  std::vector<std::string> args(argv + 2, argv + argc);
  int code;
  if (command == "create") code = Create(args);
  else if (command == "extract" || command == "x") code = Extract(args);
  else if (command == "list" || command == "l") code = OneArchive(args, "list", ListArchive);
  else if (command == "test" || command == "t") code = OneArchive(args, "test", TestArchive);
  else if (command == "--help" || command == "help") {
    fputs(kUsage, stdout);
    code = 0;
  } else code = Usage();
  fflush(stdout);
  return code;
}
