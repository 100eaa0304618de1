// Running the built programs the way a user does, and looking at what they left
// on disk. A program runs in a working folder with its standard input fed from a
// string (no terminal), its output and error captured, and a generous time-out
// that only guards against a hang: a run that needs it is killed and reported.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace test {

inline std::string BinPath(const std::string& name) { return std::string(ZUB_BIN_DIR) + "/" + name; }

struct RunResult {
  int exitCode = -1;     // valid when the program exited by itself
  int signal = 0;        // the signal that ended it, 0 when it exited
  bool timedOut = false;
  std::string out, err;

  bool Exited() const { return signal == 0 && !timedOut && exitCode >= 0; }
  std::string Both() const { return out + err; }
};

// For failure messages: how a run ended and what it printed.
inline std::string Describe(const RunResult& r) {
  std::string s = r.timedOut ? "timed out" : r.signal != 0 ? "killed by signal " + std::to_string(r.signal)
                                                           : "exit code " + std::to_string(r.exitCode);
  return s + "\n--- stdout ---\n" + r.out + "--- stderr ---\n" + r.err;
}

// Runs argv[0] with the arguments in `folder`. `env` adds or replaces NAME=VALUE
// entries of this process's environment. With maxFileSize the program cannot
// write a file larger than that (it gets SIGXFSZ), so a run that would fill the
// disk ends early.
inline RunResult Run(const std::vector<std::string>& argv, const std::string& folder,
                     const std::string& input = "", const std::vector<std::string>& env = {},
                     int timeoutSeconds = 60, long long maxFileSize = 0) {
  RunResult result;
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& add : env)
      if (entry.compare(0, add.find('=') + 1, add, 0, add.find('=') + 1) == 0) replaced = true;
    if (!replaced) envStrings.push_back(entry);
  }
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    result.err = "pipe failed";
    return result;
  }
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // its own group, so a hung run is ended with everything it started
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (maxFileSize > 0) {
      rlimit limit = {rlim_t(maxFileSize), rlim_t(maxFileSize)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  int inFd = in[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  int outFd = out[0], errFd = err[0];
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (outFd >= 0 || errFd >= 0) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (long long)timeoutSeconds * 1000 - ((now.tv_sec - start.tv_sec) * 1000LL +
                                                        (now.tv_nsec - start.tv_nsec) / 1000000);
    if (left <= 0) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, nfds_t(n), int(left < 1000 ? left : 1000)) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += size_t(w);
        if (w < 0 && errno != EAGAIN) written = input.size();
        if (written == input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0) {
        (fds[i].fd == outFd ? result.out : result.err).append(buffer, size_t(r));
      } else if (r == 0 || errno != EINTR) {
        close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  int status = 0;
  // The pipes closed; the program ends now (or was killed). Wait with the same guard.
  for (int i = 0; i < timeoutSeconds * 10; ++i) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (i == timeoutSeconds * 10 - 1) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(100000);
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The size of a file, or -1 when it does not exist.
inline off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// n bytes of noise, the same for the same seed.
inline std::string RandomText(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(gen() & 0xFF);
  return s;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
  fclose(f);
  return data;
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& data, int mode = 0644) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok && chmod(path.c_str(), mode_t(mode)) == 0;
}

// Removes a file or a whole tree, without following links.
inline void RemoveTree(const std::string& path) {
  nftw(path.c_str(), [](const char* p, const struct stat*, int type, FTW*) {
    if (type == FTW_DP) rmdir(p);
    else unlink(p);
    return 0;
  }, 16, FTW_PHYS | FTW_DEPTH);
}

// An installer as zubpak makes one: the module, then the archive; executable.
inline bool WriteInstaller(const std::string& path, const std::vector<uint8_t>& archive) {
  std::vector<uint8_t> bytes = ReadBytes(BinPath("zubsfx"));
  if (bytes.empty()) return false;
  bytes.insert(bytes.end(), archive.begin(), archive.end());
  return WriteBytes(path, bytes, 0755);
}

// What a tree holds, by path relative to its root ("" is the root itself):
// kind and permission bits, modification time to the nanosecond, and the
// content of files.
struct NodeInfo {
  char kind = '?';  // 'f' file, 'd' folder, 'l' link, 'p' other
  int mode = 0;
  int64_t mtimeSec = 0, mtimeNsec = 0;
  std::string content;

  bool operator==(const NodeInfo&) const = default;
};
using Tree = std::map<std::string, NodeInfo>;

inline void ScanInto(const std::string& root, const std::string& rel, Tree* tree, bool withTimes) {
  std::string path = rel.empty() ? root : root + "/" + rel;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  NodeInfo& n = (*tree)[rel];
  n.kind = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'p';
  n.mode = int(st.st_mode & 07777);
  if (withTimes) {
    n.mtimeSec = st.st_mtim.tv_sec;
    n.mtimeNsec = st.st_mtim.tv_nsec;
  }
  if (n.kind == 'f') {
    std::vector<uint8_t> data = ReadBytes(path);
    n.content.assign(data.begin(), data.end());
  }
  if (n.kind != 'd') return;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(dir);
  for (const auto& name : names) ScanInto(root, rel.empty() ? name : rel + "/" + name, tree, withTimes);
}

inline Tree Scan(const std::string& root, bool withTimes = true) {
  Tree tree;
  ScanInto(root, "", &tree, withTimes);
  return tree;
}

// The paths of a tree, one a line, for failure messages.
inline std::string Paths(const Tree& tree) {
  std::string s;
  for (const auto& [path, node] : tree) s += std::string(1, node.kind) + " " + (path.empty() ? "." : path) + "\n";
  return s;
}

// The differences between two trees, one a line; empty when they are the same.
inline std::string Diff(const Tree& expected, const Tree& actual) {
  std::string s;
  for (const auto& [path, e] : expected) {
    auto it = actual.find(path);
    if (it == actual.end()) {
      s += "missing: " + path + "\n";
      continue;
    }
    const NodeInfo& a = it->second;
    char line[256];
    if (a.kind != e.kind) s += "kind differs: " + path + "\n";
    if (a.mode != e.mode) {
      snprintf(line, sizeof line, "mode %04o, expected %04o: ", a.mode, e.mode);
      s += line + path + "\n";
    }
    if (a.mtimeSec != e.mtimeSec || a.mtimeNsec != e.mtimeNsec) {
      snprintf(line, sizeof line, "time %lld.%09lld, expected %lld.%09lld: ", (long long)a.mtimeSec,
               (long long)a.mtimeNsec, (long long)e.mtimeSec, (long long)e.mtimeNsec);
      s += line + path + "\n";
    }
    if (a.content != e.content) s += "content differs: " + path + "\n";
  }
  for (const auto& [path, a] : actual)
    if (expected.find(path) == expected.end()) s += "unexpected: " + path + "\n";
  return s;
}

}  // namespace test
