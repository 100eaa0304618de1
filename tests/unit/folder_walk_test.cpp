// The walk to an output's folder over a stand-in system: a tree in memory with
// folders, files and links whose owners are trusted or not. This is the rule
// both backends apply (the Windows one reads the owner of a reparse point from
// its open handle; here the owner is a flag): which links are followed, that
// the destination is followed as it stands, that nothing is made past a
// refused link, and that kept folders are reused only for the same names.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fs/folder_walk.h"

namespace {

struct Node {
  enum Kind { Folder, File, Link } kind = Folder;
  std::string target;  // a link's: the path of the node it leads to
  bool trusted = false;
  std::map<std::string, int> children;
};

// Handles are node numbers plus one thousand times a serial, so that a handle
// closed twice or used after its close shows.
struct FakeSystem {
  using Char = char;
  static constexpr char kSeparator = '/';
  static constexpr int kKeep = 4;

  std::vector<Node> nodes{Node{}};  // node 0: "/"
  std::map<intptr_t, int> open;     // handle -> node
  intptr_t nextSerial = 1;
  int opens = 0, makes = 0;

  int Add(const std::string& path, Node::Kind kind, const std::string& target = "", bool trusted = false) {
    int parent = 0;
    size_t start = 1;
    for (;;) {
      size_t slash = path.find('/', start);
      std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (slash == std::string::npos) {
        nodes.push_back(Node{kind, target, trusted, {}});
        nodes[size_t(parent)].children[name] = int(nodes.size()) - 1;
        return int(nodes.size()) - 1;
      }
      parent = nodes[size_t(parent)].children.at(name);
      start = slash + 1;
    }
  }
  // The node a path leads to, following every link (as the system does).
  int Resolve(const std::string& path) {
    int n = 0;
    size_t start = 1;
    while (start < path.size()) {
      size_t slash = path.find('/', start);
      std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      auto it = nodes[size_t(n)].children.find(name);
      if (it == nodes[size_t(n)].children.end()) return -1;
      n = it->second;
      while (nodes[size_t(n)].kind == Node::Link) n = Resolve(nodes[size_t(n)].target);
      if (n < 0 || slash == std::string::npos) break;
      start = slash + 1;
    }
    return n;
  }
  intptr_t Handle(int node) {
    intptr_t h = nextSerial++ * 1000 + node;
    open[h] = node;
    return h;
  }
  int NodeOf(intptr_t h) {
    auto it = open.find(h);
    EXPECT_NE(it, open.end()) << "handle " << h << " is not open";
    return it == open.end() ? 0 : it->second;
  }

  intptr_t OpenRoot(const char* path, int length) { return Handle(Resolve(std::string(path, size_t(length)))); }
  FolderStep Open(intptr_t parent, const char* path, int start, int end, intptr_t* folder, intptr_t* link) {
    ++opens;
    Node& p = nodes[size_t(NodeOf(parent))];
    auto it = p.children.find(std::string(path + start, size_t(end - start)));
    if (it == p.children.end()) return FolderStep::Missing;
    const Node& n = nodes[size_t(it->second)];
    if (n.kind == Node::File) return FolderStep::NotFolder;
    if (n.kind == Node::Folder) {
      *folder = Handle(it->second);
      return FolderStep::Folder;
    }
    if (!n.trusted) return FolderStep::OtherLink;
    int target = Resolve(n.target);
    if (target < 0 || nodes[size_t(target)].kind != Node::Folder) return FolderStep::NotFolder;
    *folder = Handle(target);
    *link = Handle(it->second);
    return FolderStep::TrustedLink;
  }
  bool Make(intptr_t parent, const char* path, int start, int end) {
    ++makes;
    nodes.push_back(Node{});
    nodes[size_t(NodeOf(parent))].children[std::string(path + start, size_t(end - start))] = int(nodes.size()) - 1;
    return true;
  }
  void Close(intptr_t h) { EXPECT_EQ(1u, open.erase(h)) << "handle " << h << " closed twice"; }
};

class FolderWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.Add("/dest", Node::Folder);
    fs.Add("/outside", Node::Folder);
    fs.Add("/dest/file", Node::File);
    fs.Add("/dest/theirs", Node::Link, "/outside", false);
    fs.Add("/dest/mine", Node::Link, "/outside", true);
    fs.Add("/dest/tofile", Node::Link, "/dest/file", true);
    fs.Add("/destlink", Node::Link, "/dest", false);  // above the destination: the user's choice
  }
  // Walks the folders of a path below the destination; the node reached.
  WalkResult Walk(const std::string& relative, bool whole, int* node = nullptr) {
    std::string path = root + relative;
    int end = whole ? int(path.size()) : int(path.rfind('/'));
    intptr_t folder, parent;
    bool made;
    WalkResult r = walk.Walk(path.c_str(), end, &folder, &parent, &made);
    if (node != nullptr) *node = r == WalkResult::Ok ? fs.NodeOf(folder) : -1;
    return r;
  }

  FakeSystem fs;
  FolderWalk<FakeSystem> walk{fs};
  std::string root = "/dest/";
};

TEST_F(FolderWalkTest, LinksAreFollowedOnlyWhenTrusted) {
  walk.SetRoot(root.c_str(), int(root.size()));
  const int outside = fs.Resolve("/outside");
  const struct {
    const char* path;
    bool whole;
    WalkResult result;
    int node;  // -1: no node to check
  } kCases[] = {
      {"a/b/c.txt", false, WalkResult::Ok, -1},
      {"theirs/readme.txt", false, WalkResult::Refused, -1},
      {"theirs/x/readme.txt", false, WalkResult::Refused, -1},
      {"theirs", true, WalkResult::Refused, -1},
      {"mine/readme.txt", false, WalkResult::Ok, outside},
      {"mine", true, WalkResult::Ok, outside},
      {"file/x.txt", false, WalkResult::NotFolder, -1},
      {"file/y/x.txt", false, WalkResult::Failed, -1},
      {"file", true, WalkResult::NotFolder, -1},
      {"tofile", true, WalkResult::NotFolder, -1},
      {"readme.txt", false, WalkResult::Ok, fs.Resolve("/dest")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    int node;
    EXPECT_EQ(c.result, Walk(c.path, c.whole, &node));
    if (c.node >= 0) EXPECT_EQ(c.node, node);
  }
  // Nothing was made past the refused link.
  EXPECT_TRUE(fs.nodes[size_t(outside)].children.empty());
  EXPECT_EQ(fs.Resolve("/dest/a/b"), [&] { int n; Walk("a/b/x", false, &n); return n; }());
  walk.Release();
  EXPECT_EQ(1u, fs.open.size());  // the destination alone stays open
}

TEST_F(FolderWalkTest, DestinationIsFollowedAsItStands) {
  root = "/destlink/";  // an untrusted link, but the user named it
  walk.SetRoot(root.c_str(), int(root.size()));
  int node;
  EXPECT_EQ(WalkResult::Ok, Walk("sub/readme.txt", false, &node));
  EXPECT_EQ(fs.Resolve("/dest/sub"), node);
  EXPECT_EQ(WalkResult::Refused, Walk("theirs/readme.txt", false));
}

TEST_F(FolderWalkTest, KeptFoldersServeOnlyTheSameNames) {
  walk.SetRoot(root.c_str(), int(root.size()));
  int first, again, other;
  ASSERT_EQ(WalkResult::Ok, Walk("a/b/one.txt", false, &first));
  int opens = fs.opens;
  ASSERT_EQ(WalkResult::Ok, Walk("a/b/two.txt", false, &again));
  EXPECT_EQ(first, again);
  EXPECT_EQ(opens, fs.opens);  // the same folder costs nothing more
  ASSERT_EQ(WalkResult::Ok, Walk("a/bc/three.txt", false, &other));
  EXPECT_NE(first, other);  // "a/b" is a prefix of "a/bc" as text, not as a folder
  EXPECT_EQ(fs.Resolve("/dest/a/bc"), other);
}

TEST_F(FolderWalkTest, DeepPathsHoldFewHandlesAndLeakNone) {
  walk.SetRoot(root.c_str(), int(root.size()));
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += "d" + std::to_string(i) + "/";
  int node;
  ASSERT_EQ(WalkResult::Ok, Walk(deep + "f.txt", false, &node));
  EXPECT_EQ(fs.Resolve("/dest/" + deep.substr(0, deep.size() - 1)), node);
  EXPECT_LE(fs.open.size(), size_t(FakeSystem::kKeep + 3));
  ASSERT_EQ(WalkResult::Ok, Walk(deep + "d12/g.txt", false, &node));
  EXPECT_EQ(fs.Resolve("/dest/" + deep + "d12"), node);
  ASSERT_EQ(WalkResult::Ok, Walk("d0/h.txt", false, &node));
  EXPECT_EQ(fs.Resolve("/dest/d0"), node);
  ASSERT_EQ(WalkResult::Ok, Walk(deep + "f.txt", false, &node));
  walk.SetRoot(nullptr, 0);
  EXPECT_TRUE(fs.open.empty());
}

}  // namespace
