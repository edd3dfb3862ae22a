// The checks of the Windows half, before any work: the null device by its own name,
// a name with a stream part, and a file of another user of Wine's host.
#include <windows.h>

// After windows.h, which they need.
#include <winternl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/errors/Exceptions.h"
#include "platform/files/TargetPlace_win.h"

// ntdll's own calls, which sfdfix.exe may import where advapi32 is not: a file's owner.
extern "C" {
NTSTATUS NTAPI NtQuerySecurityObject(HANDLE object, SECURITY_INFORMATION what,
                                     PSECURITY_DESCRIPTOR descriptor, ULONG length, PULONG needed);
NTSTATUS NTAPI RtlGetOwnerSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID* owner,
                                             PBOOLEAN defaulted);
}

namespace target {

// Under Wine a file of another user of the host is owned by Anonymous Logon (S-1-5-7),
// the one account Wine gives every Unix user but its own; a rename then gives the
// target to the user who repairs. Windows gives that account no file.
bool OwnedByAnotherUser(HANDLE file) {
  ULONG needed = 0;
  std::vector<unsigned char> descriptor(256);
  NTSTATUS status = NtQuerySecurityObject(file, OWNER_SECURITY_INFORMATION, descriptor.data(),
                                          static_cast<ULONG>(descriptor.size()), &needed);
  if (!NT_SUCCESS(status) && needed > descriptor.size()) {
    descriptor.resize(needed);
    status = NtQuerySecurityObject(file, OWNER_SECURITY_INFORMATION, descriptor.data(),
                                   static_cast<ULONG>(descriptor.size()), &needed);
  }
  PSID owner = nullptr;
  BOOLEAN defaulted = FALSE;
  if (!NT_SUCCESS(status) ||
      !NT_SUCCESS(RtlGetOwnerSecurityDescriptor(descriptor.data(), &owner, &defaulted)) ||
      owner == nullptr)
    return false;
  static constexpr unsigned char kAnonymousLogon[] = {1, 1, 0, 0, 0, 0, 0, 5, 7, 0, 0, 0};
  return std::memcmp(owner, kAnonymousLogon, sizeof kAnonymousLogon) == 0;
}

// Whether the path's last name has a stream part ("NAME:stream", "NAME::$DATA"): on
// Windows an alternate data stream of NAME, not a file of its own (Wine makes a file of
// that literal name). A drive's colon ("C:movie.sfd") is no stream part.
bool NamesAStream(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
  if (separator == std::wstring::npos && path.size() >= 2 && path[1] == L':') nameStart = 2;
  return path.find(L':', nameStart) != std::wstring::npos;
}

// The null device by its own name, written in place as every program may.
HANDLE OpenNullDevice(const std::string& path, const std::wstring& wide) {
  const HANDLE device = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) throw EFCreateError(path, static_cast<int>(GetLastError()));
  return device;
}

}  // namespace target
