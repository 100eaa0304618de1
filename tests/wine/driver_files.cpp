// The driver's commands on files and shell links:
//   lnk PATH        reads a .lnk through IShellLinkW -> "link TARGET|ARGS|WORKDIR|DESCRIPTION|ICON"
//   stat PATH       "stat ATTR CREATED ACCESSED WRITTEN" (hex attributes, FILETIME values in decimal)
//                   through GetFileAttributesExW, or "error missing"
//   hold PATH       opens a file for reading without delete or write sharing and keeps it open -> "ok"
//   holdimage PATH  maps a program file as an image, as a running program holds it -> "ok"
//   release         closes every held file and mapping -> "ok"
//   streams PATH    the alternate streams of a file: "streams NAME=SIZE ..." (FindFirstStreamW)
//   readstream PATH "data HEX" of a file or "file:stream" path
//   folder CSIDL    "folder PATH" of a special folder (created when missing)
// Paths are UTF-8.
#include "driver_files.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<HANDLE> held;
std::vector<void*> views;

std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string Utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(size_t(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

uint64_t Value(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

std::string ReadLink(const std::string& path) {
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  std::string answer = "error no shell link object";
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                       reinterpret_cast<void**>(&link)) == S_OK) {
    IPersistFile* file = nullptr;
    answer = "error no IPersistFile";
    if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK) {
      answer = "error cannot load";
      if (file->Load(Wide(path).c_str(), STGM_READ) == S_OK) {
        wchar_t target[MAX_PATH] = {}, args[1024] = {}, work[MAX_PATH] = {}, desc[1024] = {}, icon[MAX_PATH] = {};
        int index = 0;
        link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
        link->GetArguments(args, 1024);
        link->GetWorkingDirectory(work, MAX_PATH);
        link->GetDescription(desc, 1024);
        link->GetIconLocation(icon, MAX_PATH, &index);
        answer = "link " + Utf8(target) + "|" + Utf8(args) + "|" + Utf8(work) + "|" + Utf8(desc) + "|" + Utf8(icon);
      }
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return answer;
}

std::string Streams(const std::string& path) {
  WIN32_FIND_STREAM_DATA data;
  HANDLE find = FindFirstStreamW(Wide(path).c_str(), FindStreamInfoStandard, &data, 0);
  if (find == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
  std::string answer = "streams";
  do answer += " " + Utf8(data.cStreamName) + "=" + std::to_string(data.StreamSize.QuadPart);
  while (FindNextStreamW(find, &data));
  FindClose(find);
  return answer;
}

std::string ReadAll(const std::string& path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
  std::string hex;
  unsigned char buffer[4096];
  DWORD n = 0;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0)
    for (DWORD i = 0; i < n; ++i) {
      char two[3];
      snprintf(two, sizeof two, "%02x", buffer[i]);
      hex += two;
    }
  CloseHandle(h);
  return "data " + hex;
}

}  // namespace

bool FileCommand(const std::string& command, const std::string& rest, std::string* answer) {
  if (command == "lnk") {
    *answer = ReadLink(rest);
  } else if (command == "stat") {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(rest).c_str(), GetFileExInfoStandard, &data)) {
      *answer = "error missing";
      return true;
    }
    char line[128];
    snprintf(line, sizeof line, "stat %lx %llu %llu %llu", (unsigned long)data.dwFileAttributes,
             (unsigned long long)Value(data.ftCreationTime), (unsigned long long)Value(data.ftLastAccessTime),
             (unsigned long long)Value(data.ftLastWriteTime));
    *answer = line;
  } else if (command == "hold") {
    HANDLE h = CreateFileW(Wide(rest).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      *answer = "error " + std::to_string(GetLastError());
      return true;
    }
    held.push_back(h);
    *answer = "ok";
  } else if (command == "holdimage") {
    // Mapped as a program image, as a running program's file is: it cannot be
    // deleted, but it can be renamed.
    HANDLE h = CreateFileW(Wide(rest).c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE mapping = h == INVALID_HANDLE_VALUE ? nullptr
                                               : CreateFileMappingW(h, nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr);
    void* view = mapping == nullptr ? nullptr : MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (view == nullptr) {
      *answer = "error " + std::to_string(GetLastError());
      if (mapping != nullptr) CloseHandle(mapping);
      return true;
    }
    views.push_back(view);
    held.push_back(mapping);
    *answer = "ok";
  } else if (command == "release") {
    for (void* v : views) UnmapViewOfFile(v);
    views.clear();
    for (HANDLE h : held) CloseHandle(h);
    held.clear();
    *answer = "ok";
  } else if (command == "streams") {
    *answer = Streams(rest);
  } else if (command == "folder") {
    wchar_t path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, atoi(rest.c_str()), TRUE)) *answer = "error no folder";
    else *answer = "folder " + Utf8(path);
  } else if (command == "readstream") {
    *answer = ReadAll(rest);
  } else {
    return false;
  }
  return true;
}
