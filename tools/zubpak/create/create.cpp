// Archive creation, as a list of steps: the stored names of the paths given,
// the module (for an installer), the archive's opening blocks and comment, the
// walk, the groups of entries packed (on several threads where allowed) and
// appended in order, the end block, and the archive renamed into place or split
// into volumes. Paths are stored as given, relative, like tar; folders come
// after their contents, so a folder's time, set when its entry is met, is not
// changed by files made in it afterwards. The archive is written to a temporary
// name beside the target and renamed into place only when complete.
#include "zubpak/create/create.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "archive/archive_reader.h"
#include "platform/error.h"
#include "zubpak/create/archive_file.h"
#include "zubpak/create/group_runner.h"
#include "zubpak/create/messages.h"
#include "zubpak/create/module_resources.h"
#include "zubpak/create/tree_walk.h"
#include "zubpak/format/comment_writer.h"
#include "zubpak/format/encryption.h"
#include "zubpak/format/volume_split.h"

namespace {

// The whole of a file: a module, a comment, a script.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    fprintf(stderr, "zubpak: cannot open %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  bool good = !ferror(f);
  fclose(f);
  if (!good) fprintf(stderr, "zubpak: cannot read %s\n", path.c_str());
  return good;
}

// The stored name of every path on the command line; 2 when one cannot be stored.
int StoredNames(const CreateOptions& options, std::vector<std::string>* names) {
  for (const auto& path : options.paths) {
    const char* why = nullptr;
    names->push_back(StoredName(path, &why));
    if (names->back().empty()) {
      fprintf(stderr, "zubpak: %s: %s\n", path.c_str(), why);
      return 2;
    }
  }
  return 0;
}

// What goes before the archive of an installer: the module and its message
// catalogue, no larger than the module's search for its archive reaches.
int ReadModule(const CreateOptions& options, std::vector<uint8_t>* module) {
  if (options.sfxModule.empty()) return 0;
  if (!ReadWholeFile(options.sfxModule, module)) return OpenError;
  std::string why;
  if (options.resources.Any() && !ApplyModuleResources(options.resources, options.sfxModule, module, &why)) {
    fprintf(stderr, "zubpak: %s\n", why.c_str());
    return 2;
  }
  if (!options.messagesFile.empty() && !AppendMessages(options.messagesFile, module)) return FatalError;
  if (module->size() > size_t(kMaxArchiveOffset)) {
    fprintf(stderr, "zubpak: %s is too large to be an installer module\n", options.sfxModule.c_str());
    return FatalError;
  }
  return 0;
}

MainHeaderSpec MainHeader(const CreateOptions& options) {
  MainHeaderSpec main;
  if (options.solid) main.flags |= kMainSolid;
  if (options.cipher != nullptr && options.cipher->EncryptsHeaders()) {
    main.flags |= kMainHeadersEncrypted | kMainEncryptVersion;
    main.encryptVersion = kHeaderEncryptVersion;
  }
  return main;
}

// The comment comes first, right after the main header, where the module
// looks for it. It is never encrypted with the data: the module reads the
// installer script before anyone could be asked for a password.
int WriteComment(const CreateOptions& options, ArchiveFile& out, std::vector<ArchiveBlock>* blocks) {
  if (options.commentFile.empty()) return 0;
  std::vector<uint8_t> text;
  if (!ReadWholeFile(options.commentFile, &text)) return OpenError;
  MemoryEntry block;
  CommentForm form;
  form.level = options.method == PackMethod::Store ? 0 : 3;
  if (!BuildCommentBlock(text, form, &block)) {
    fprintf(stderr, "zubpak: %s: too large for an archive comment\n", options.commentFile.c_str());
    return 2;
  }
  if (!out.Write(SealedHeader(options.cipher, BuildEntryHeader(block.header)))) return WriteError;
  blocks->push_back({block.header, out.Position(), block.packed.size(), false});
  if (!out.Write(block.packed)) return WriteError;
  return 0;
}

// Every item to store, in archive order; the archive itself is never among them.
TreeWalk WalkPaths(const CreateOptions& options, const std::vector<std::string>& names, const ArchiveFile& out) {
  TreeWalk walk;
  walk.SkipFile(out.TempName());
  walk.SkipFile(options.archive);  // the archive it replaces
  for (size_t i = 0; i < options.paths.size(); ++i) walk.Walk(names[i], options.paths[i]);
  return walk;
}

// The entries packed group by group and appended in archive order; their
// blocks added to `blocks`. Returns WriteError, or the worst of the messages'
// codes merged into *exitCode.
int PackEntries(const CreateOptions& options, const std::vector<Item>& items, ArchiveFile& out,
                std::vector<ArchiveBlock>* blocks, int* exitCode) {
  // Progress is told from every thread that reads.
  CreateOptions packing = options;
  std::mutex readLock;
  if (options.onRead)
    packing.onRead = [&readLock, &options](uint64_t bytes) {
      std::lock_guard<std::mutex> hold(readLock);
      options.onRead(bytes);
    };
  const int threads = options.threads > 0 ? options.threads : int(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<Group> groups = MakeGroups(items, options.solid, options.groupBytes);
  GroupRunner runner(packing, items, groups, out, threads);
  int entries = 0;
  for (size_t k = 0; k < groups.size(); ++k) {
    Group& group = runner.Wait(k);
    fputs(group.messages.c_str(), stderr);
    if (group.exitCode != 0 && (*exitCode == 0 || *exitCode == Warning)) *exitCode = group.exitCode;
    entries += group.entries;
    if (group.writeFailed) return WriteError;
    uint64_t base = 0;
    if (group.file != nullptr) {  // packed beside the others: appended now
      base = out.Position();
      if (!group.file->CopyTo(out)) return WriteError;
      group.file.reset();
    }
    for (ArchiveBlock& block : group.blocks) {
      block.dataOffset += base;
      blocks->push_back(block);
    }
  }
  if (options.entriesWritten != nullptr) *options.entriesWritten = entries;
  return 0;
}

// The finished archive laid out again over volume files; the whole archive's
// temporary file goes with `out`.
int SplitIntoVolumes(const CreateOptions& options, const ArchiveFile& out, const std::vector<ArchiveBlock>& blocks,
                     const std::vector<uint8_t>& module, const MainHeaderSpec& main,
                     std::vector<std::string>* volumesWritten) {
  VolumeLayout layout;
  layout.firstName = options.archive;
  layout.partNames = options.volumeNames == VolumeNaming::Part;
  layout.volumeSize = options.volumeSize;
  layout.prefix = module;
  layout.main = main;
  layout.seal = [&options](const std::vector<uint8_t>& header) { return SealedHeader(options.cipher, header); };
  layout.executableFirst = !options.sfxModule.empty();
  std::vector<std::string> volumeNames;
  if (int code = WriteVolumes(out.TempName(), blocks, layout, &volumeNames)) return code;
  if (volumesWritten != nullptr) *volumesWritten = volumeNames;
  return 0;
}

}  // namespace

int CreateArchive(const CreateOptions& options, std::vector<std::string>* volumesWritten) {
  std::vector<std::string> names;
  if (int code = StoredNames(options, &names)) return code;
  std::vector<uint8_t> module;
  if (int code = ReadModule(options, &module)) return code;
  ArchiveFile out;
  if (!out.Open(options.archive)) return CreateError;
  const MainHeaderSpec main = MainHeader(options);
  if (!out.Write(module) || !out.Write(MarkerBytes()) || !out.Write(BuildMainHeader(main))) return WriteError;
  std::vector<ArchiveBlock> blocks;  // what was written, for splitting into volumes
  if (int code = WriteComment(options, out, &blocks)) return code;
  TreeWalk walk = WalkPaths(options, names, out);
  int exitCode = walk.exitCode;
  if (int code = PackEntries(options, walk.items, out, &blocks, &exitCode)) return code;
  if (!out.Write(SealedHeader(options.cipher, BuildEndHeader(EndHeaderSpec{})))) return WriteError;
  if (options.volumeSize > 0) {
    if (int code = SplitIntoVolumes(options, out, blocks, module, main, volumesWritten)) return code;
    return exitCode;
  }
  if (!out.Finish(options.archive, !options.sfxModule.empty())) return WriteError;
  return exitCode;
}
