// What both halves of TargetFile share: the order of the replace's steps, the end of a
// target.
#include "platform/files/TargetFile.h"

#include <cstdint>
#include <string>

#include "platform/files/Leftovers.h"

#ifdef PALVORIN_STREAM_HOOKS
// Test and benchmark builds only: false skips the flushes of the replace, so that the
// benchmark can weigh what they cost. A product always flushes.
bool ReplaceFlushes();
#endif

namespace {

bool Flushes() {
#ifdef PALVORIN_STREAM_HOOKS
  return ReplaceFlushes();
#else
  return true;
#endif
}

}  // namespace

#ifdef PALVORIN_FAULT_INJECTION
// Fault-injection test builds only: the test program defines them to fail the flush of
// the new file, or of its folder after the replace, as a failing disk would. Each
// returns the code to fail with, or 0.
int InjectFlushFault(intptr_t native) noexcept;
int InjectFolderFlushFault() noexcept;
#endif

TargetFile::~TargetFile() {
  Close();
}

void TargetFile::Close() noexcept {
  // The new file goes while it is still held, so no other job's clean-up takes it.
  if (place_ && !replaced_) DiscardNew();
  file_.Close();
  place_.reset();
}

TargetFile::Outcome TargetFile::Replace() noexcept {
  if (const Outcome installed = Install(); installed.failed != Failed::Nothing) return installed;
  return SyncFolder();
}

TargetFile::Outcome TargetFile::Ready() noexcept {
  if (!place_ || replaced_) return {};
  if (ready_) return *ready_;
  // The owner first and its attributes next, so that they are flushed with the bytes.
  if (const int code = CarryOver(); code != 0) return *(ready_ = Outcome{Failed::Replace, code});
#ifdef PALVORIN_FAULT_INJECTION
  if (const int code = InjectFlushFault(file_.native_); code != 0)
    return *(ready_ = Outcome{Failed::Flush, code});
#endif
  if (const int code = Flushes() ? FlushNew() : 0; code != 0)
    return *(ready_ = Outcome{Failed::Flush, code});
  return *(ready_ = Outcome{});
}

TargetFile::Outcome TargetFile::Install() noexcept {
  if (!place_ || replaced_) return {};
  // Only a flushed file takes the target's place, and success waits for the folder.
  if (const Outcome ready = Ready(); ready.failed != Failed::Nothing) return ready;
  if (const int code = PutInPlace(); code != 0) return {Failed::Replace, code};
  replaced_ = true;
  return {};
}

std::string TargetFile::FolderKey() const {
  return place_ ? target::FolderIdentity(*place_) : std::string();
}

TargetFile::Outcome TargetFile::SyncFolder() noexcept {
  if (!place_ || !replaced_) return {};
#ifdef PALVORIN_FAULT_INJECTION
  if (const int code = InjectFolderFlushFault(); code != 0) return {Failed::FolderFlush, code};
#endif
  if (const int code = Flushes() ? FlushPlace() : 0; code != 0) return {Failed::FolderFlush, code};
  return {};
}
