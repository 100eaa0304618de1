// The resource writer of `create --icon/--version-info/--elevation`: reads the
// module's resource tree, changes the icon group, the version resource and the
// manifest, writes the tree anew as the resource section, moves the sections
// after it (the base relocations) and fixes the header fields that depend on
// them, the checksum last.
#include "zubpak/create/module_resources.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zubpak/format/raw_header_writer.h"
#include "zubpak/create/messages.h"

namespace {

// The numbered resource types matched below: icon image, icon group, version and manifest. A type
// with a name never matches them.
constexpr uint32_t kTypeIcon = 3;
constexpr uint32_t kTypeGroupIcon = 14;
constexpr uint32_t kTypeVersion = 16;
constexpr uint32_t kTypeManifest = 24;
// The id given to the group icon that --icon writes; 1033 is the language used when the module has
// no resource of the replaced kind.
constexpr uint32_t kModuleIconGroup = 100;
constexpr uint32_t kEnglishUs = 1033;
constexpr int kMaxDepth = 3;  // type, name, language
constexpr size_t kMaxResources = 10000;  // far more than any module has; a bound for a damaged tree

// AddVersionString accepts only these keys; the strings are written in the order they were first
// given, not in this order.
const char* const kVersionKeys[] = {"CompanyName",    "FileDescription",  "FileVersion",
                                    "ProductName",    "ProductVersion",   "LegalCopyright",
                                    "OriginalFilename", "InternalName",   "Comments"};

// Little-endian reads and writes at a byte offset; they check no bounds themselves. The Put
// functions overwrite existing bytes, while the Append functions grow the vector.
uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
void Put16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  (*b)[at] = uint8_t(v);
  (*b)[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
void Append16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
void Append32(std::vector<uint8_t>* b, uint32_t v) {
  Append16(b, v & 0xFFFF);
  Append16(b, v >> 16);
}
// Pads with zeros; a size that is already aligned is left as it is.
void PadTo(std::vector<uint8_t>* b, size_t alignment) {
  while (b->size() % alignment != 0) b->push_back(0);
}
// Example: AlignUp(0x2300, 0x1000) gives 0x3000; an aligned value comes back unchanged.
uint32_t AlignUp(uint32_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

// A resource type or name: a number, or a string (UTF-16).
struct ResourceKey {
  // Meaningful only when name is empty; a named key leaves it at 0.
  uint32_t id = 0;
  std::u16string name;

  // Named keys sort before numbered ones, the same order in which a directory header counts them,
  // so BuildSection can write sorted entries straight under the named and numbered counts.
  bool operator<(const ResourceKey& o) const {
    // Named entries come first, in order of their names, then numbered ones.
    if (name.empty() != o.name.empty()) return !name.empty();
    return name.empty() ? id < o.id : name < o.name;
  }
  bool operator==(const ResourceKey& o) const { return id == o.id && name == o.name; }
};

struct Resource {
  ResourceKey type, name;
  // language is the id at the third directory level; codePage comes from the data entry and is
  // written back unchanged.
  uint32_t language = 0, codePage = 0;
  std::vector<uint8_t> data;
};

// --- reading the tree ---------------------------------------------------------

struct TreeReader {
  // Every offset in the tree is relative to sectionOffset within file and is checked against
  // sectionSize before it is read.
  const std::vector<uint8_t>& file;
  size_t sectionOffset, sectionSize;
  uint32_t sectionRva;
  std::vector<Resource>* out;

  // Written as two comparisons so that offset plus size cannot overflow: offset is checked first,
  // then size against the room left after it.
  bool InSection(size_t offset, size_t size) const { return offset <= sectionSize && size <= sectionSize - offset; }

  // A directory string is a 16-bit count of UTF-16 units followed by those units, with no
  // terminator; they are appended to name.
  bool ReadName(uint32_t offset, std::u16string* name) const {
    if (!InSection(offset, 2)) return false;
    uint32_t length = Get16(file, sectionOffset + offset);
    if (!InSection(offset + 2, size_t(length) * 2)) return false;
    for (uint32_t i = 0; i < length; ++i) name->push_back(char16_t(Get16(file, sectionOffset + offset + 2 + i * 2)));
    return true;
  }

  // path is taken by value, so each branch carries its own type, name and language gathered so
  // far. Depth 0 reads types, depth 1 names and depth 2 languages.
  bool ReadDirectory(uint32_t offset, int depth, Resource path) {
    // The depth bound also stops a damaged tree whose directory points back at itself.
    if (depth >= kMaxDepth || !InSection(offset, 16)) return false;
    size_t at = sectionOffset + offset;
    // A directory is a 16-byte header, with the counts of named and numbered entries at offsets 12
    // and 14, followed by 8-byte entries.
    uint32_t count = Get16(file, at + 12) + Get16(file, at + 14);
    if (!InSection(offset + 16, size_t(count) * 8)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      size_t entry = at + 16 + i * 8;
      uint32_t nameField = Get32(file, entry), target = Get32(file, entry + 4);
      ResourceKey key;
      // With the high bit set, the field is the offset of a name. Languages must be numbered, and
      // an empty name is refused because an empty name would read back as the numbered key 0.
      if (nameField & 0x80000000u) {
        if (depth == 2 || !ReadName(nameField & 0x7FFFFFFFu, &key.name) || key.name.empty()) return false;
      } else {
        key.id = nameField;
      }
      Resource next = path;
      if (depth == 0) next.type = key;
      else if (depth == 1) next.name = key;
      else next.language = key.id;
      // With the high bit set, the target is a subdirectory, allowed only above the language
      // level; a data entry is allowed only at the language level.
      if (target & 0x80000000u) {
        if (depth == 2 || !ReadDirectory(target & 0x7FFFFFFFu, depth + 1, next)) return false;
      } else {
        if (depth != 2 || !InSection(target, 16) || out->size() >= kMaxResources) return false;
        uint32_t rva = Get32(file, sectionOffset + target), size = Get32(file, sectionOffset + target + 4);
        next.codePage = Get32(file, sectionOffset + target + 8);
        if (rva < sectionRva || !InSection(rva - sectionRva, size)) return false;
        size_t data = sectionOffset + (rva - sectionRva);
        // The data is copied out, so the new section can be built from the tree alone. Its RVA has
        // been checked to lie within this same section.
        next.data.assign(file.begin() + long(data), file.begin() + long(data + size));
        out->push_back(std::move(next));
      }
    }
    return true;
  }
};

// --- writing the tree ---------------------------------------------------------

std::vector<uint8_t> BuildSection(std::vector<Resource> resources, uint32_t sectionRva) {
  // stable_sort keeps resources with the same type, name and language in their order in the tree,
  // so resources added at the end stay after the old ones.
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.language < b.language;
  });
  // Sizes first: the three levels of directories, then the names, the data
  // entries and the data.
  struct Group {
    // Index of the run's first resource in the sorted list, and the run's length.
    size_t first, count;
  };
  std::vector<Group> types, names;  // runs of equal type; runs of equal type and name
  for (size_t i = 0; i < resources.size(); ++i) {
    if (i == 0 || !(resources[i].type == resources[i - 1].type)) types.push_back({i, 0});
    if (i == 0 || !(resources[i].type == resources[i - 1].type) || !(resources[i].name == resources[i - 1].name))
      names.push_back({i, 0});
    types.back().count++;
    names.back().count++;
  }
  // The root: a 16-byte header plus one 8-byte entry per type.
  size_t directories = 16 + 8 * types.size();
  for (size_t t = 0, n = 0; t < types.size(); ++t) {
    // The name runs are sorted, so those of each type follow one another; n carries on from one
    // type to the next.
    size_t inType = 0;
    while (n < names.size() && names[n].first < types[t].first + types[t].count) ++inType, ++n;
    directories += 16 + 8 * inType;
  }
  // Each language directory takes 16 bytes plus 8 per resource. Example: type A with one name in
  // two languages and type B with one resource: root 16+16=32, type directories 24+24=48, language
  // directories 24*2+8*1=56, which makes 136 bytes.
  directories += (16 + 8) * names.size() + 8 * (resources.size() - names.size());
  // Zero-filled, so the header fields that are not written below stay zero.
  std::vector<uint8_t> out(directories, 0);
  // Names after the directories, each written once.
  std::vector<std::pair<std::u16string, uint32_t>> nameOffsets;
  // Writes a name the first time it is asked for and returns its offset; a later request for the
  // same text reuses that offset. Names sit after the directories, which is why the directories'
  // space was reserved first.
  auto nameOffset = [&](const std::u16string& name) {
    for (const auto& [text, offset] : nameOffsets)
      if (text == name) return offset;
    uint32_t offset = uint32_t(out.size());
    Append16(&out, uint32_t(name.size()));
    for (char16_t c : name) Append16(&out, c);
    nameOffsets.emplace_back(name, offset);
    return offset;
  };
  // A numbered key writes its id; a named key writes its name's offset with the high bit set.
  auto keyField = [&](const ResourceKey& key) { return key.name.empty() ? key.id : 0x80000000u | nameOffset(key.name); };
  auto directoryHeader = [&](size_t at, size_t named, size_t numbered) {
    Put16(&out, at + 12, uint32_t(named));
    Put16(&out, at + 14, uint32_t(numbered));
  };
  // Lay out the directories: root, then each type's, then each name's.
  size_t next = 16 + 8 * types.size();
  std::vector<size_t> languageDirectories;  // per name group
  size_t namedTypes = 0;
  // next moves through the section so that each type's directory is followed by the language
  // directories of its names, in that order.
  for (size_t t = 0; t < types.size(); ++t) {
    if (!resources[types[t].first].type.name.empty()) ++namedTypes;
    size_t typeDirectory = next;
    std::vector<size_t> groups;
    // Picks out the name runs that start inside this type's run of resources.
    for (size_t n = 0; n < names.size(); ++n)
      if (names[n].first >= types[t].first && names[n].first < types[t].first + types[t].count) groups.push_back(n);
    next += 16 + 8 * groups.size();
    Put32(&out, 16 + 8 * t, keyField(resources[types[t].first].type));
    // The entry's target with the high bit set: the subdirectory at this offset in the section.
    Put32(&out, 16 + 8 * t + 4, 0x80000000u | uint32_t(typeDirectory));
    size_t namedNames = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
      const Group& group = names[groups[g]];
      if (!resources[group.first].name.name.empty()) ++namedNames;
      size_t languageDirectory = next;
      next += 16 + 8 * group.count;
      Put32(&out, typeDirectory + 16 + 8 * g, keyField(resources[group.first].name));
      Put32(&out, typeDirectory + 16 + 8 * g + 4, 0x80000000u | uint32_t(languageDirectory));
      // Language directories hold numbered entries only, which matches ReadDirectory's refusal of
      // named languages.
      directoryHeader(languageDirectory, 0, group.count);
      languageDirectories.push_back(languageDirectory);
    }
    directoryHeader(typeDirectory, namedNames, groups.size() - namedNames);
  }
  directoryHeader(0, namedTypes, types.size() - namedTypes);
  // The data entries, then the data, each on an 8-byte boundary.
  PadTo(&out, 8);
  size_t entries = out.size();
  out.resize(entries + 16 * resources.size(), 0);
  // r walks the resources in the same order as the name runs, so the k-th entry of run n points to
  // data entry r.
  for (size_t n = 0, r = 0; n < names.size(); ++n) {
    for (size_t k = 0; k < names[n].count; ++k, ++r) {
      Put32(&out, languageDirectories[n] + 16 + 8 * k, resources[r].language);
      Put32(&out, languageDirectories[n] + 16 + 8 * k + 4, uint32_t(entries + 16 * r));
    }
  }
  for (size_t r = 0; r < resources.size(); ++r) {
    PadTo(&out, 8);
    // The data's address is an RVA, the section's RVA plus the data's offset in the new section;
    // this is why sectionRva is passed in. The entry's last 4 bytes stay zero.
    Put32(&out, entries + 16 * r, sectionRva + uint32_t(out.size()));
    Put32(&out, entries + 16 * r + 4, uint32_t(resources[r].data.size()));
    Put32(&out, entries + 16 * r + 8, resources[r].codePage);
    out.insert(out.end(), resources[r].data.begin(), resources[r].data.end());
  }
  // The section's size ends on an 8-byte boundary.
  PadTo(&out, 8);
  return out;
}

// --- the resources themselves ---------------------------------------------------

bool Utf8ToUtf16(const std::string& text, std::u16string* out) {
  // Decodes UTF-8 and appends UTF-16 to out; any malformed sequence returns false, with the units
  // decoded before it already appended.
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code;
    size_t length;
    if (c < 0x80) code = c, length = 1;
    else if ((c & 0xE0) == 0xC0) code = c & 0x1F, length = 2;
    else if ((c & 0xF0) == 0xE0) code = c & 0x0F, length = 3;
    else if ((c & 0xF8) == 0xF0) code = c & 0x07, length = 4;
    else return false;
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = code << 6 | (d & 0x3F);
    }
    // The smallest code that each sequence length may carry; anything smaller is an overlong form.
    // Surrogate codes and codes above 0x10FFFF are refused as well.
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    // Example: U+1F600 minus 0x10000 is 0xF600; its top 10 bits, 0x3D, give 0xD83D and its low 10
    // bits, 0x200, give 0xDE00.
    if (code >= 0x10000) {
      out->push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
      out->push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out->push_back(char16_t(code));
    }
    i += length;
  }
  return true;
}

// One to four dotted numbers of 0 to 65535 as the fixed part's two words.
bool ParseVersionNumbers(const std::string& text, uint32_t* high, uint32_t* low) {
  // Parts not given stay 0: "1.2" gives high 0x00010002 and low 0.
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t count = 0, i = 0;
  while (true) {
    // Each part must start with a digit, so an empty text, a leading, doubled or trailing dot, or
    // a fifth part is refused.
    if (count == 4 || i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + uint32_t(text[i++] - '0');
      // Checked after each digit, so value is at most 655359 when it fails.
      if (value > 65535) return false;
    }
    parts[count++] = value;
    if (i == text.size()) break;
    if (text[i++] != '.') return false;
  }
  *high = parts[0] << 16 | parts[1];
  *low = parts[2] << 16 | parts[3];
  return true;
}

// A node of the version resource: length, value length, type, key, value,
// children, each part on a 4-byte boundary.
std::vector<uint8_t> VersionNode(const std::u16string& key, const std::vector<uint8_t>& value, uint32_t valueLength,
                                 bool text, const std::vector<uint8_t>& children) {
  // Six bytes are kept for the length, value length and type, which are filled in once the node's
  // size is known.
  std::vector<uint8_t> node(6, 0);
  for (char16_t c : key) Append16(&node, c);
  Append16(&node, 0);
  PadTo(&node, 4);
  node.insert(node.end(), value.begin(), value.end());
  // Children start on a 4-byte boundary only when there are any, so a leaf's length ends at its
  // value.
  if (!children.empty()) PadTo(&node, 4);
  node.insert(node.end(), children.begin(), children.end());
  Put16(&node, 0, uint32_t(node.size()));
  // valueLength comes from the caller: the string nodes pass a count of UTF-16 units including the
  // terminator, and the binary nodes a count of bytes (52 for the fixed part, 4 for Translation).
  Put16(&node, 2, valueLength);
  Put16(&node, 4, text ? 1 : 0);
  return node;
}

std::vector<uint8_t> BuildVersionResource(const std::vector<std::pair<std::string, std::u16string>>& strings,
                                          uint32_t fileHigh, uint32_t fileLow, uint32_t productHigh,
                                          uint32_t productLow) {
  // The fixed part is 13 32-bit values, 52 bytes in all; a version that was not given stays
  // 0.0.0.0.
  std::vector<uint8_t> fixed;
  for (uint32_t v : {0xFEEF04BDu, 0x00010000u, fileHigh, fileLow, productHigh, productLow, 0x3Fu, 0u,
                     0x00040004u /* VOS_NT_WINDOWS32 */, 1u /* VFT_APP */, 0u, 0u, 0u})
    Append32(&fixed, v);
  std::vector<uint8_t> table;
  for (const auto& [key, value] : strings) {
    std::vector<uint8_t> text;
    for (char16_t c : value) Append16(&text, c);
    Append16(&text, 0);
    // Every string node starts on a 4-byte boundary; the first starts at 0.
    PadTo(&table, 4);
    // Each byte of the key becomes one UTF-16 unit, which is exact for the ASCII keys of
    // kVersionKeys.
    auto node = VersionNode(std::u16string(key.begin(), key.end()), text, uint32_t(value.size() + 1), true, {});
    table.insert(table.end(), node.begin(), node.end());
  }
  // The table's name spells the same language and code page pair, 0409 and 04B0, that the
  // Translation value below holds.
  auto stringTable = VersionNode(u"040904B0", {}, 0, true, table);
  auto stringInfo = VersionNode(u"StringFileInfo", {}, 0, true, stringTable);
  std::vector<uint8_t> translation;
  Append16(&translation, 0x0409);
  Append16(&translation, 0x04B0);
  auto var = VersionNode(u"Translation", translation, 4, false, {});
  auto varInfo = VersionNode(u"VarFileInfo", {}, 0, true, var);
  std::vector<uint8_t> children = stringInfo;
  PadTo(&children, 4);
  children.insert(children.end(), varInfo.begin(), varInfo.end());
  // The root holds the fixed part as its binary value, then StringFileInfo and VarFileInfo, each
  // starting on a 4-byte boundary.
  return VersionNode(u"VS_VERSION_INFO", fixed, uint32_t(fixed.size()), false, children);
}

// Reads an icon file: its directory and images. The images become icon
// resources 1..n, the directory (with resource ids for file offsets) the group.
bool ReadIconFile(const std::string& file, std::vector<std::vector<uint8_t>>* images, std::vector<uint8_t>* group,
                  std::string* error) {
  std::vector<uint8_t> data;
  FILE* f = fopen(file.c_str(), "rb");
  if (f == nullptr) {
    *error = file + ": cannot open: " + strerror(errno);
    return false;
  }
  // Reading stops once 64 MiB or more have been read, which bounds memory; a larger file is then
  // judged by its first part only.
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && data.size() < (64u << 20)) data.insert(data.end(), chunk, chunk + n);
  bool readError = ferror(f) != 0;
  fclose(f);
  if (readError) {
    *error = file + ": read error";
    return false;
  }
  // An icon file starts with a reserved 0, the type 1 and a nonzero image count.
  if (data.size() < 6 || Get16(data, 0) != 0 || Get16(data, 2) != 1 || Get16(data, 4) == 0) {
    *error = file + ": not an icon file (.ico)";
    return false;
  }
  uint32_t count = Get16(data, 4);
  if (data.size() < 6 + 16 * size_t(count)) {
    *error = file + ": cut short (the icon directory is incomplete)";
    return false;
  }
  // The group repeats those three words. Each group entry is the first 12 bytes of the file's
  // entry plus a 16-bit resource id in place of the file's 32-bit offset, 14 bytes in all.
  Append16(group, 0);
  Append16(group, 1);
  Append16(group, count);
  for (uint32_t i = 0; i < count; ++i) {
    size_t entry = 6 + 16 * size_t(i);
    uint32_t size = Get32(data, entry + 8), offset = Get32(data, entry + 12);
    // The image must lie past the directory and within the file, checked as offset first and then
    // size against the rest, so nothing overflows; a size of at least 8 lets the PNG check below
    // read 8 bytes.
    if (size < 8 || offset < 6 + 16 * count || offset > data.size() || size > data.size() - offset) {
      *error = file + ": cut short (image " + std::to_string(i + 1) + " lies beyond the end of the file)";
      return false;
    }
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A bitmap image starts with its header size, 40; any other image must start with the PNG
    // signature.
    if (Get32(data, offset) != 40 && memcmp(&data[offset], kPng, 8) != 0) {
      *error = file + ": not an icon file (image " + std::to_string(i + 1) + " is neither a bitmap nor a PNG)";
      return false;
    }
    images->emplace_back(data.begin() + offset, data.begin() + offset + size);
    group->insert(group->end(), data.begin() + long(entry), data.begin() + long(entry + 12));
    // Ids 1 to count match the icon resources that ApplyModuleResources adds for the images.
    Append16(group, i + 1);
  }
  return true;
}

// The PE checksum: 16-bit sums with the carry folded back in, plus the length.
uint32_t PeChecksum(const std::vector<uint8_t>& file, size_t checksumAt) {
  uint64_t sum = 0;
  // Steps through every even offset; an odd last byte is added with a zero high byte.
  for (size_t i = 0; i + 1 < file.size() + 1; i += 2) {
    // The two 16-bit halves of the checksum field itself are skipped, so the field's old value
    // does not affect the sum.
    if (i == checksumAt || i == checksumAt + 2) continue;
    uint32_t word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // The file length is added to the folded 16-bit sum.
  return uint32_t(sum + file.size());
}

}  // namespace

bool AddVersionString(const std::string& argument, ModuleResources* resources, std::string* error) {
  // Only the first "=" splits the argument, so a value may itself contain "=".
  size_t equals = argument.find('=');
  std::string key = argument.substr(0, equals);
  if (equals == std::string::npos ||
      std::find(std::begin(kVersionKeys), std::end(kVersionKeys), key) == std::end(kVersionKeys)) {
    *error = "--version-info " + argument + ": the key must be one of CompanyName, FileDescription, FileVersion, "
             "ProductName, ProductVersion, LegalCopyright, OriginalFilename, InternalName, Comments (KEY=VALUE)";
    return false;
  }
  std::string value = argument.substr(equals + 1);
  uint32_t high, low;
  // The two version keys must also parse as numbers, because they fill the fixed part as well; the
  // string itself is kept as it was given.
  if ((key == "FileVersion" || key == "ProductVersion") && !ParseVersionNumbers(value, &high, &low)) {
    *error = "--version-info " + argument + ": a version is one to four numbers of 0 to 65535 with dots (1.2.3.4)";
    return false;
  }
  std::u16string wide;
  // ApplyModuleResources converts the value again without checking the result, relying on this
  // check.
  if (!Utf8ToUtf16(value, &wide)) {
    *error = "--version-info " + argument + ": the value is not UTF-8";
    return false;
  }
  // A key given twice keeps its first place and takes the last value.
  for (auto& entry : resources->versionStrings) {
    if (entry.first == key) {
      entry.second = value;
      return true;
    }
  }
  // The UTF-8 text is stored; it becomes UTF-16 only when the resource is built.
  resources->versionStrings.emplace_back(key, value);
  return true;
}

bool SetElevation(const std::string& level, ModuleResources* resources, std::string* error) {
  // The option's words map to the manifest's level values.
  if (level == "asinvoker") resources->elevation = "asInvoker";
  else if (level == "highest") resources->elevation = "highestAvailable";
  else if (level == "admin") resources->elevation = "requireAdministrator";
  else {
    *error = "--elevation must be asinvoker, highest or admin";
    return false;
  }
  return true;
}

bool ApplyModuleResources(const ModuleResources& resources, const std::string& moduleName,
                          std::vector<uint8_t>* module, std::string* error) {
  // file is the module as it was; the new bytes are built in out, and *module is replaced only at
  // the end, so a failure leaves it unchanged.
  const std::vector<uint8_t>& file = *module;
  auto fail = [&](const std::string& why) {
    *error = moduleName + ": " + why;
    return false;
  };
  // The headers.
  if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return fail("not a Windows module (--icon, --version-info and --elevation need one)");
  size_t pe = Get32(file, 60);
  if (pe > file.size() || file.size() - pe < 24 || memcmp(&file[pe], "PE\0\0", 4) != 0)
    return fail("not a Windows module (--icon, --version-info and --elevation need one)");
  // From the COFF header: the section count and the optional header's size; the section table
  // follows the optional header.
  uint32_t sectionCount = Get16(file, pe + 6), optionalSize = Get16(file, pe + 20);
  size_t optional = pe + 24, sections = optional + optionalSize;
  if (optionalSize < 96 || sections + 40 * size_t(sectionCount) > file.size()) return fail("damaged headers");
  // 0x20B marks PE32+ and 0x10B PE32, whose data directories begin 16 bytes earlier.
  bool plus = Get16(file, optional) == 0x20B;
  if (!plus && Get16(file, optional) != 0x10B) return fail("damaged headers");
  size_t directoryCountAt = optional + (plus ? 108 : 92), directories = directoryCountAt + 4;
  if (directories > sections) return fail("damaged headers");
  // The directory count is clamped to what fits before the section table.
  uint32_t directoryCount = std::min<uint32_t>(Get32(file, directoryCountAt), uint32_t((sections - directories) / 8));
  if (directoryCount < 6) return fail("damaged headers");
  uint32_t sectionAlignment = Get32(file, optional + 32), fileAlignment = Get32(file, optional + 36);
  if (sectionAlignment == 0 || fileAlignment == 0) return fail("damaged headers");
  // Entry 4 is the certificate table; a signature would no longer match once the resources change.
  if (Get32(file, directories + 4 * 8) != 0)
    return fail("is signed: sign the installer after zubpak create, never the module");
  uint32_t resourceRva = Get32(file, directories + 2 * 8);
  // The resource section, and what follows it: only base relocations, which
  // nothing else addresses, can move.
  int resourceSection = -1;
  size_t end = 0;
  // Finds where the furthest section's raw data ends and which section starts at the resource
  // directory's RVA.
  for (uint32_t s = 0; s < sectionCount; ++s) {
    size_t h = sections + 40 * s;
    end = std::max<size_t>(end, size_t(Get32(file, h + 20)) + Get32(file, h + 16));
    if (Get32(file, h + 12) == resourceRva) resourceSection = int(s);
  }
  if (resourceSection < 0) return fail("has no resource section of its own");
  // The new file is built from the sections alone, so anything after them would be lost; such a
  // module is refused.
  if (end != file.size()) return fail("carries data after its sections (an archive or a signature)");
  // Each section after the resources must be named .reloc, padded with zeros to 8 bytes.
  for (uint32_t s = uint32_t(resourceSection) + 1; s < sectionCount; ++s)
    if (memcmp(&file[sections + 40 * s], ".reloc\0\0", 8) != 0) return fail("a section other than .reloc follows the resources");
  size_t rsrcHeader = sections + 40 * size_t(resourceSection);
  uint32_t rsrcRaw = Get32(file, rsrcHeader + 20), rsrcRawSize = Get32(file, rsrcHeader + 16);
  uint32_t rsrcVirtualSize = Get32(file, rsrcHeader + 8);

  std::vector<Resource> tree;
  // The tree is read within the smaller of the raw and virtual sizes, so only bytes that are both
  // in the file and in the image count as the section.
  TreeReader reader{file, rsrcRaw, std::min(rsrcRawSize, rsrcVirtualSize), resourceRva, &tree};
  if (!reader.ReadDirectory(0, 0, Resource())) return fail("damaged resource section");

  // The changes.
  if (!resources.iconFile.empty()) {
    std::vector<std::vector<uint8_t>> images;
    std::vector<uint8_t> group;
    if (!ReadIconFile(resources.iconFile, &images, &group, error)) return false;
    // The new icons take the language of the last numbered group icon, or English US when there is
    // none.
    uint32_t language = kEnglishUs;
    for (const auto& r : tree)
      if (r.type.id == kTypeGroupIcon && r.type.name.empty()) language = r.language;
    // Every old icon image and icon group is removed, not only group 100, so the new images' ids 1
    // to n cannot clash with old ones.
    tree.erase(std::remove_if(tree.begin(), tree.end(), [](const Resource& r) {
                 return r.type.name.empty() && (r.type.id == kTypeIcon || r.type.id == kTypeGroupIcon);
               }), tree.end());
    for (size_t i = 0; i < images.size(); ++i) {
      Resource icon;
      icon.type.id = kTypeIcon;
      icon.name.id = uint32_t(i + 1);
      icon.language = language;
      icon.data = std::move(images[i]);
      tree.push_back(std::move(icon));
    }
    Resource groupIcon;
    groupIcon.type.id = kTypeGroupIcon;
    groupIcon.name.id = kModuleIconGroup;
    groupIcon.language = language;
    groupIcon.data = std::move(group);
    tree.push_back(std::move(groupIcon));
  }
  if (!resources.versionStrings.empty()) {
    std::vector<std::pair<std::string, std::u16string>> strings;
    // Versions that were not given stay 0 in the fixed part.
    uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
    for (const auto& [key, value] : resources.versionStrings) {
      std::u16string wide;
      Utf8ToUtf16(value, &wide);  // checked when the option was read
      strings.emplace_back(key, wide);
      if (key == "FileVersion") ParseVersionNumbers(value, &fileHigh, &fileLow);
      if (key == "ProductVersion") ParseVersionNumbers(value, &productHigh, &productLow);
    }
    uint32_t language = kEnglishUs;
    for (const auto& r : tree)
      if (r.type.id == kTypeVersion && r.type.name.empty()) language = r.language;
    // Every numbered version resource is removed, whatever its name and language, and exactly one
    // is written, named 1.
    tree.erase(std::remove_if(tree.begin(), tree.end(),
                              [](const Resource& r) { return r.type.name.empty() && r.type.id == kTypeVersion; }),
               tree.end());
    Resource version;
    version.type.id = kTypeVersion;
    version.name.id = 1;
    version.language = language;
    version.data = BuildVersionResource(strings, fileHigh, fileLow, productHigh, productLow);
    tree.push_back(std::move(version));
  }
  if (!resources.elevation.empty()) {
    bool found = false;
    for (auto& r : tree) {
      // Only the numbered manifest named 1 is changed, in each of its languages.
      if (r.type.id != kTypeManifest || !r.type.name.empty() || r.name.id != 1) continue;
      std::string text(r.data.begin(), r.data.end());
      const std::string from = "level=\"asInvoker\"";
      size_t at = text.find(from);
      // Only the first level="asInvoker" is replaced; a manifest that already names another level
      // fails here.
      if (at == std::string::npos) return fail("its manifest has no requested execution level to change");
      text.replace(at, from.size(), "level=\"" + resources.elevation + "\"");
      r.data.assign(text.begin(), text.end());
      found = true;
    }
    if (!found) return fail("has no manifest");
  }

  // The new file: the headers and sections before the resources, the new
  // resource section, the relocations moved after it.
  std::vector<uint8_t> section = BuildSection(tree, resourceRva);
  // The raw size is the section padded to the file alignment; after the resize, section.size() is
  // that padded size as well.
  uint32_t newRaw = AlignUp(uint32_t(section.size()), fileAlignment);
  section.resize(newRaw, 0);
  // Everything before the old resource data is copied unchanged, headers included; the header
  // fields are then patched in out.
  std::vector<uint8_t> out(file.begin(), file.begin() + rsrcRaw);
  out.insert(out.end(), section.begin(), section.end());
  // Where the next section began before and where it begins now. Example: resources at 0x5000 with
  // an old size of 0x1800, a new size of 0x2300 and an alignment of 0x1000 give 0x7000 and 0x8000,
  // so a .reloc at 0x7000 moves to 0x8000.
  uint32_t oldNextRva = AlignUp(resourceRva + std::max(rsrcVirtualSize, rsrcRawSize), sectionAlignment);
  uint32_t newNextRva = AlignUp(resourceRva + uint32_t(section.size()), sectionAlignment);
  // The resource section's VirtualSize and SizeOfRawData, and the resource directory's size.
  Put32(&out, rsrcHeader + 8, uint32_t(section.size()));
  Put32(&out, rsrcHeader + 16, newRaw);
  Put32(&out, directories + 2 * 8 + 4, uint32_t(section.size()));
  uint32_t lastEnd = resourceRva + uint32_t(section.size());
  for (uint32_t s = uint32_t(resourceSection) + 1; s < sectionCount; ++s) {
    size_t h = sections + 40 * s;
    uint32_t rva = Get32(file, h + 12), size = Get32(file, h + 16), raw = Get32(file, h + 20);
    // Every later section shifts by the same amount, which keeps the gaps between them.
    uint32_t movedRva = rva - oldNextRva + newNextRva;
    Put32(&out, h + 12, movedRva);
    // Its raw data is appended straight after what out holds so far.
    Put32(&out, h + 20, uint32_t(out.size()));
    out.insert(out.end(), file.begin() + raw, file.begin() + raw + size);
    for (uint32_t d = 0; d < directoryCount; ++d) {
      uint32_t at = Get32(file, directories + 8 * d);
      // Directory entries that point into the moved section move with it; entry 4, the certificate
      // table, holds a file offset rather than an RVA and is left out.
      if (d != 4 && at >= rva && at < rva + std::max(size, Get32(file, h + 8)))
        Put32(&out, directories + 8 * d, at - rva + movedRva);
    }
    // After the loop, lastEnd is the end of the last section, which SizeOfImage is aligned from.
    lastEnd = movedRva + std::max(size, Get32(file, h + 8));
  }
  Put32(&out, optional + 56, AlignUp(lastEnd, sectionAlignment));  // SizeOfImage
  // The initialized data grows or shrinks by the change in the resource section's raw size.
  Put32(&out, optional + 8, Get32(file, optional + 8) - rsrcRawSize + newRaw);  // SizeOfInitializedData
  // Nothing the author wrote may look like the start of the archive or of a
  // message catalogue, where the module and zubpak look for them.
  std::vector<uint8_t> marker = MarkerBytes();
  if (std::search(out.begin(), out.end(), marker.begin(), marker.end()) != out.end() ||
      std::search(out.begin(), out.end(), kMessagesFirstLine, kMessagesFirstLine + strlen(kMessagesFirstLine)) !=
          out.end())
    return fail("the resources given would hold the archive's or the catalogue's marker");
  // The checksum field is cleared, then filled with the sum of the finished file.
  Put32(&out, optional + 64, 0);
  Put32(&out, optional + 64, PeChecksum(out, optional + 64));
  *module = std::move(out);
  return true;
}
