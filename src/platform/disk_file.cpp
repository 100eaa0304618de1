// The platform-independent half of DiskFile: the open-file table, error policy,
// retry of failed writes and the position arithmetic. The OS calls live in the
// backends.
#include "platform/disk_file.h"

#include "fs/file_ops.h"
#include "fs/file_stamp.h"
#include "fs/output_folders.h"
#include "platform/charset.h"
#include "platform/error.h"

namespace {

// Slots in the process-wide open-file table. Enter takes the first free slot and does nothing when
// all 256 are taken, so such a file is not reached by CloseAllFiles.
constexpr int kTableSize = 256;
DiskFile* openFiles[kTableSize];
// Non-zero while CloseAllFiles runs. During that time Close keeps a file whose close failed in the
// table, and CloseAllFiles decides on the slot itself.
int closeAllDepth = 0;

}  // namespace

DiskFile::DiskFile() {
  name_[0] = 0;
  wideName_[0] = 0;
}

// An output made by Create or CreateAt that is still open at destruction is removed, not kept.
DiskFile::~DiskFile() {
  if (!IsOpen()) return;
  if (createdForWrite_) Delete();
  else Close();
}

// Without an 8-bit name, one is converted from the UTF-16 name; if that fails, the 8-bit name is
// left empty.
void DiskFile::StoreNames(const char* name, const char16* wideName) {
  CopyWide(wideName_, wideName != nullptr ? wideName : u"", kWideMax);
  if (name != nullptr) CopyText(name_, name, kNarrowMax);
  else if (!ToNarrow(wideName_, name_, kNarrowMax)) name_[0] = 0;
}

void DiskFile::Enter() {
  for (auto& slot : openFiles)
    if (slot == nullptr) {
      slot = this;
      return;
    }
}

void DiskFile::Leave() {
  for (auto& slot : openFiles)
    if (slot == this) slot = nullptr;
}

// The new handle is obtained before the current file is closed, so a failed open leaves the
// previous file open.
bool DiskFile::Open(const char* name, const char16* wideName, bool forUpdate, bool shareWrite) {
  intptr_t h = OsOpen(name, wideName, forUpdate, shareWrite);
  createdForWrite_ = false;
  place_ = nullptr;
  if (h == kInvalidHandle) return false;
  if (IsOpen()) Close();
  handle_ = h;
  farPosition_ = -1;
  position_ = 0;
  madeNew_ = false;
  StoreNames(name, wideName);
  Enter();
  return true;
}

bool DiskFile::OpenOrReport(const char* name, const char16* wideName) {
  if (Open(name, wideName)) return true;
  ReportOpenError(name != nullptr ? name : name_);
  return false;
}

bool DiskFile::Create(const char* name, const char16* wideName) { return CreateIn(nullptr, name, wideName); }

bool DiskFile::CreateAt(const OutputPlace& place, const char* name, const char16* wideName) {
  return CreateIn(place.folder == kNoFolder ? nullptr : &place, name, wideName);
}

// Names are stored even when creation fails, so CreateOrReport can name the file when it was given
// only a UTF-16 name.
bool DiskFile::CreateIn(const OutputPlace* place, const char* name, const char16* wideName) {
  if (IsOpen()) Close();
  madeNew_ = false;
  handle_ = OsCreate(name, wideName, place, &madeNew_);
  place_ = place;
  farPosition_ = -1;
  position_ = 0;
  StoreNames(name, wideName);
  createdForWrite_ = true;
  if (!IsOpen()) return false;
  Enter();
  return true;
}

bool DiskFile::CreateOrReport(const char* name, const char16* wideName) {
  if (Create(name, wideName)) return true;
  SetExitCode(CreateError);
  ReportCreateError(name != nullptr ? name : name_);
  return false;
}

bool DiskFile::Close() {
  bool ok = true;
  // A length deferred by Reserve is applied while the handle is still usable.
  if (pendingLength_ > 0) SetPendingLength();
  if (IsOpen()) {
    ok = OsClose();
    if (ok || closeAllDepth == 0) Leave();
    handle_ = kInvalidHandle;
  }
  position_ = -1;
  // Counted even when nothing was open; PositionGuard compares this count to skip its restoring
  // seek after any close.
  ++closeCount_;
  if (!ok && reportErrors) ReportCloseError(name_);
  return ok;
}

bool DiskFile::Delete() {
  // A deferred length is dropped so the file is not extended just before it is removed.
  pendingLength_ = 0;
  if (IsOpen()) Close();
  return OsDeleteByName();
}

int32_t DiskFile::ReadRaw(void* buffer, int32_t count) {
  int32_t r = OsRead(buffer, count);
  if (r < 0) {
    position_ = -1;
    // On a device, a failed read of more than 20000 bytes is tried once more with 20000. The
    // second call cannot recurse again.
    if (count > 20000 && OsIsDevice()) return ReadRaw(buffer, 20000);
  } else if (position_ >= 0) {
    position_ += r;
  }
  return r;
}

int32_t DiskFile::Read(void* buffer, int32_t count) {
  int32_t r = ReadRaw(buffer, count);
  if (r >= 0) return r;
  if (reportErrors) ReportReadError(name_);
  return -1;
}

uint8_t DiskFile::ReadByte() {
  uint8_t b = 0;
  Read(&b, 1);
  return b;
}

void DiskFile::Write(const void* buffer, int32_t count) {
  if (count == 0) return;
  for (;;) {
    int32_t done = 0;
    if (OsWrite(buffer, count, &done)) {
      if (position_ >= 0) position_ += count;
      return;
    }
    position_ = -1;
    // With reporting off, a failed write returns silently and leaves the position unknown.
    if (!reportErrors) return;
    // Cancel ends the run inside ReportWriteError. On Retry, the bytes that a partial write got
    // through are backed over, so the whole buffer is written again from its start.
    if (!AskWriteRetry(name_)) ReportWriteError(name_);
    if (done > 0 && done < count) Seek(kSeekBegin, Tell() - done);
  }
}

bool DiskFile::SeekRaw(int method, int64_t offset) {
  if (!IsOpen()) return true;
  // Negative relative offsets become absolute ones: at position 100, (kSeekCurrent, -10) becomes
  // (kSeekBegin, 90). The cached position can then skip the system call.
  if (offset < 0 && method == kSeekCurrent) {
    offset += Tell();
    method = kSeekBegin;
  } else if (offset < 0 && method == kSeekEnd) {
    offset += FileLength();
    method = kSeekBegin;
  }
  if (method == kSeekBegin && offset == position_) return true;
  int64_t position;
  bool ok = OsSeek(method, offset, &position);
  position_ = ok ? position : -1;
  return ok;
}

bool DiskFile::Seek(int method, int64_t offset) {
  bool ok = SeekRaw(method, offset);
  if (!ok && reportErrors) ReportSeekError(name_);
  return ok;
}

int64_t DiskFile::Tell() {
  if (!IsOpen()) return 0;
  if (position_ >= 0) return position_;
  int64_t position;
  // Asks the system only when the cache is unknown, then caches the answer.
  if (OsSeek(kSeekCurrent, 0, &position)) return position_ = position;
  if (reportErrors) ReportSeekError(name_);
  return -1;
}

int64_t DiskFile::FileLength() {
  PositionGuard guard(*this);
  Seek(kSeekEnd, 0);
  return Tell();
}

void DiskFile::SetLength(int64_t position) {
  // OsSetLength returns false when the position moved, so the cache becomes unknown.
  if (!OsSetLength(position)) position_ = -1;
  Seek(kSeekBegin, 0);
}

void DiskFile::Reserve(int64_t length) {
  pendingLength_ = 0;
  // Only a new file written from position 0 can defer its length. For example, Reserve(1000)
  // leaves 1000 pending; writing 1000 bytes moves position_ to 1000, so SetPendingLength does
  // nothing, while stopping at 600 extends the file to 1000 and returns to 600.
  if (madeNew_ && position_ == 0 && length > 0 && !OsReserveHelps(length)) {
    pendingLength_ = length;  // a new file at its start is empty already
    return;
  }
  SetLength(length);
}

void DiskFile::SetPendingLength() {
  int64_t length = pendingLength_;
  pendingLength_ = 0;
  if (length <= position_ || !IsOpen()) return;  // the data reached it (written in order)
  int64_t here = Tell();
  if (FileLength() >= length) return;
  if (!OsSetLength(length)) position_ = -1;
  Seek(kSeekBegin, here);
}

bool DiskFile::SetTimes(const FileStamp* modified, const FileStamp* created,
                        const FileStamp* accessed) {
  uint64_t m = 0, c = 0, a = 0;
  const uint64_t* pm = nullptr;
  const uint64_t* pc = nullptr;
  const uint64_t* pa = nullptr;
  // A stamp that is unset, or that converts to 0, is passed as null.
  if (modified != nullptr && modified->IsSet() && (m = StampToFileTime(*modified)) != 0) pm = &m;
  if (created != nullptr && created->IsSet() && (c = StampToFileTime(*created)) != 0) pc = &c;
  if (accessed != nullptr && accessed->IsSet() && (a = StampToFileTime(*accessed)) != 0) pa = &a;
  if (!IsOpen()) return false;
  if (pendingLength_ > 0) SetPendingLength();  // before the times: it changes them
  return OsSetTimes(pm, pc, pa);
}

bool DiskFile::SetAttributesByName(uint32_t attributes) {
  if (place_ != nullptr) return SetAttributesAt(*place_, name_, wideName_, attributes);
  return SetAttributes(name_, wideName_, attributes);
}

// A file this object just made is known to be a regular file, so the system is not asked.
bool DiskFile::IsDevice() { return IsOpen() && !madeNew_ && OsIsDevice(); }

bool CloseAllFiles() {
  ++closeAllDepth;
  bool all = true;
  for (auto& slot : openFiles) {
    DiskFile* f = slot;
    if (f == nullptr) continue;
    // Errors are not reported here, so a failing close returns false instead of ending the run
    // from inside the teardown. Outputs that were created are removed, and files that fail keep
    // their slots.
    f->reportErrors = false;
    bool ok = f->createdForWrite_ ? f->Delete() : f->Close();
    if (ok) slot = nullptr;
    else all = false;
  }
  --closeAllDepth;
  return all;
}
