// The platform-independent half of DiskFile: the open-file table, error policy,
// retry of failed writes and the position arithmetic. The OS calls live in the
// backends.
#include "platform/disk_file.h"

#include "fs/file_ops.h"
#include "fs/file_stamp.h"
#include "platform/charset.h"
#include "platform/error.h"

namespace {

constexpr int kTableSize = 256;
DiskFile* openFiles[kTableSize];
int closeAllDepth = 0;

}  // namespace

DiskFile::DiskFile() {
  name_[0] = 0;
  wideName_[0] = 0;
}

DiskFile::~DiskFile() {
  if (!IsOpen()) return;
  if (createdForWrite_) Delete();
  else Close();
}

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

bool DiskFile::Open(const char* name, const char16* wideName, bool forUpdate, bool shareWrite) {
  intptr_t h = OsOpen(name, wideName, forUpdate, shareWrite);
  createdForWrite_ = false;
  if (h == kInvalidHandle) return false;
  if (IsOpen()) Close();
  handle_ = h;
  farPosition_ = -1;
  StoreNames(name, wideName);
  Enter();
  return true;
}

bool DiskFile::OpenOrReport(const char* name, const char16* wideName) {
  if (Open(name, wideName)) return true;
  ReportOpenError(name != nullptr ? name : name_);
  return false;
}

bool DiskFile::Create(const char* name, const char16* wideName) {
  if (IsOpen()) Close();
  handle_ = OsCreate(name, wideName);
  farPosition_ = -1;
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
  if (IsOpen()) {
    ok = OsClose();
    if (ok || closeAllDepth == 0) Leave();
    handle_ = kInvalidHandle;
  }
  ++closeCount_;
  if (!ok && reportErrors) ReportCloseError(name_);
  return ok;
}

bool DiskFile::Delete() {
  if (IsOpen()) Close();
  return OsDeleteByName();
}

int32_t DiskFile::ReadRaw(void* buffer, int32_t count) {
  int32_t r = OsRead(buffer, count);
  if (r < 0 && count > 20000 && OsIsDevice()) return ReadRaw(buffer, 20000);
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
    if (OsWrite(buffer, count, &done)) return;
    if (!reportErrors) return;
    if (!AskWriteRetry(name_)) ReportWriteError(name_);
    if (done > 0 && done < count) Seek(kSeekBegin, Tell() - done);
  }
}

bool DiskFile::SeekRaw(int method, int64_t offset) {
  if (!IsOpen()) return true;
  if (offset < 0 && method == kSeekCurrent) {
    offset += Tell();
    method = kSeekBegin;
  } else if (offset < 0 && method == kSeekEnd) {
    offset += FileLength();
    method = kSeekBegin;
  }
  int64_t position;
  return OsSeek(method, offset, &position);
}

bool DiskFile::Seek(int method, int64_t offset) {
  bool ok = SeekRaw(method, offset);
  if (!ok && reportErrors) ReportSeekError(name_);
  return ok;
}

int64_t DiskFile::Tell() {
  if (!IsOpen()) return 0;
  int64_t position;
  if (OsSeek(kSeekCurrent, 0, &position)) return position;
  if (reportErrors) ReportSeekError(name_);
  return -1;
}

int64_t DiskFile::FileLength() {
  PositionGuard guard(*this);
  Seek(kSeekEnd, 0);
  return Tell();
}

void DiskFile::SetLength(int64_t position) {
  if (!SeekRaw(kSeekBegin, position)) return;
  OsSetEnd();
  Seek(kSeekBegin, 0);
}

bool DiskFile::SetTimes(const FileStamp* modified, const FileStamp* created,
                        const FileStamp* accessed) {
  uint64_t m = 0, c = 0, a = 0;
  const uint64_t* pm = nullptr;
  const uint64_t* pc = nullptr;
  const uint64_t* pa = nullptr;
  if (modified != nullptr && modified->IsSet() && (m = StampToFileTime(*modified)) != 0) pm = &m;
  if (created != nullptr && created->IsSet() && (c = StampToFileTime(*created)) != 0) pc = &c;
  if (accessed != nullptr && accessed->IsSet() && (a = StampToFileTime(*accessed)) != 0) pa = &a;
  if (!IsOpen()) return false;
  return OsSetTimes(pm, pc, pa);
}

bool DiskFile::SetAttributesByName(uint32_t attributes) {
  return SetAttributes(name_, wideName_, attributes);
}

bool DiskFile::IsDevice() { return IsOpen() && OsIsDevice(); }

bool CloseAllFiles() {
  ++closeAllDepth;
  bool all = true;
  for (auto& slot : openFiles) {
    DiskFile* f = slot;
    if (f == nullptr) continue;
    f->reportErrors = false;
    bool ok = f->createdForWrite_ ? f->Delete() : f->Close();
    if (ok) slot = nullptr;
    else all = false;
  }
  --closeAllDepth;
  return all;
}
