// DiskFile: one OS file handle with the file's 8-bit and UTF-16 names. Every
// file the program touches goes through it.
//
// With reportErrors on (the default) a failed read, seek or close ends the run,
// a failed write offers Retry or Cancel, and a failed open or create is returned.
// A process-wide table of open files lets Terminate close every file and remove
// outputs that were created and never finished.
#pragma once

#include <cstdint>

#include "platform/base.h"

struct FileStamp;
struct OutputPlace;

enum SeekMethod : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// True when UTF-16 system calls are used for names that have a UTF-16 form.
bool UseWideApi();

class DiskFile {
 public:
  DiskFile();
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  bool Open(const char* name, const char16* wideName, bool forUpdate = false,
            bool shareWrite = false);
  bool OpenOrReport(const char* name, const char16* wideName);
  // Creates a new file or truncates an existing one, for reading and writing.
  bool Create(const char* name, const char16* wideName);
  bool CreateOrReport(const char* name, const char16* wideName);
  // Creates the output of an extraction inside the open folder of place (see
  // fs/output_folders.h); place stays valid while this file is in use, and
  // the file's later removal and attributes act there too.
  bool CreateAt(const OutputPlace& place, const char* name, const char16* wideName);
  bool Close();
  // Closes the file if open and removes it by its names.
  bool Delete();

  // Bytes read (0 at the end of the file); -1 only when reportErrors is off.
  int32_t Read(void* buffer, int32_t count);
  int32_t ReadRaw(void* buffer, int32_t count);
  uint8_t ReadByte();
  // Returns when every byte was written, or not at all (the run has ended).
  void Write(const void* buffer, int32_t count);

  bool Seek(int method, int64_t offset);
  bool SeekRaw(int method, int64_t offset);
  int64_t Tell();
  int64_t FileLength();
  // Sets the end of the file, then rewinds to 0.
  void SetLength(int64_t position);
  // For a file about to be written from its start: the file is at least
  // `length` bytes long once closed or given its times. Its room is reserved
  // at once where the system gains from it; elsewhere the length is set at the
  // end, and only if the data written falls short of it.
  void Reserve(int64_t length);
  bool SetTimes(const FileStamp* modified, const FileStamp* created, const FileStamp* accessed);
  bool SetAttributesByName(uint32_t attributes);
  bool IsDevice();

  bool IsOpen() const { return handle_ != kInvalidHandle; }
  const char* Name() const { return name_; }
  const char16* WideName() const { return wideName_; }
  bool CreatedForWrite() const { return createdForWrite_; }
  uint32_t CloseCount() const { return closeCount_; }

  bool reportErrors = true;

 private:
  friend bool CloseAllFiles();
  static constexpr intptr_t kInvalidHandle = -1;

  void StoreNames(const char* name, const char16* wideName);
  void Enter();
  void Leave();

  // Create and CreateAt: by name when place is null, else inside its folder.
  bool CreateIn(const OutputPlace* place, const char* name, const char16* wideName);

  // Backend (platform/posix or platform/win32).
  static intptr_t OsOpen(const char* name, const char16* wideName, bool forUpdate,
                         bool shareWrite);
  // *madeNew: the call made a new regular file (nothing stood under the name).
  // place: inside its open folder, or null: by the name.
  static intptr_t OsCreate(const char* name, const char16* wideName, const OutputPlace* place,
                           bool* madeNew);
  bool OsClose();
  // Bytes transferred, or -1; *done gets what a failed write still wrote.
  int32_t OsRead(void* buffer, int32_t count);
  bool OsWrite(const void* buffer, int32_t count, int32_t* done);
  bool OsSeek(int method, int64_t offset, int64_t* position);
  // Makes the file `length` bytes long; true when the position did not move.
  bool OsSetLength(int64_t length);
  static bool OsReserveHelps(int64_t length);
  bool OsSetTimes(const uint64_t* modified, const uint64_t* created, const uint64_t* accessed);
  bool OsIsDevice();
  bool OsDeleteByName();

  intptr_t handle_ = kInvalidHandle;
  // A position beyond what the system can seek to (set by a seek the system
  // refused for its size, -1 otherwise): reads there find the end of the file.
  int64_t farPosition_ = -1;
  // The position as last read, written or sought (-1: unknown, ask the system).
  // Saves a system call for every position the caller asks for or moves to
  // where the file already is.
  int64_t position_ = -1;
  bool madeNew_ = false;  // created where nothing was: a regular file
  int64_t pendingLength_ = 0;  // a length Reserve left to the end
  void SetPendingLength();
  bool createdForWrite_ = false;
  const OutputPlace* place_ = nullptr;  // where CreateAt made the file
  uint32_t closeCount_ = 0;
  char name_[kNarrowMax];
  char16 wideName_[kWideMax];
};

// Closes or removes every file in the open-file table; true when all went.
bool CloseAllFiles();

// Remembers a file's position and restores it on the way out, unless the file was
// closed in between.
class PositionGuard {
 public:
  explicit PositionGuard(DiskFile& file)
      : file_(file), position_(file.Tell()), closeCount_(file.CloseCount()) {}
  ~PositionGuard() {
    if (file_.CloseCount() == closeCount_) file_.Seek(kSeekBegin, position_);
  }
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

 private:
  DiskFile& file_;
  int64_t position_;
  uint32_t closeCount_;
};
