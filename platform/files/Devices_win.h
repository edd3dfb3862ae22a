// Devices among the paths and handles of files: Windows reads some names as devices
// ("nul.sfd" and "prn" in any folder, before Windows 11), and a handle may be a device
// by its own path (under Wine, any device of the host: /dev/full, /dev/zero, a disk).
#pragma once

#include <windows.h>

#include <string>

enum class DeviceName {
  None,   // a file's name
  Null,   // the null device by its own name: NUL, sub\NUL, \\.\NUL, in any case
  Other,  // any other name the system reads as a device: nul.sfd, NuL.movie.sfd, prn
};
// How the system reads `path`: told by its full path, "\\.\NAME" for a device.
DeviceName DeviceNameOf(const std::wstring& path);

// Whether the open handle is a file on a disk, which the system tells the identity of:
// no pipe, no device. Under Wine every device of the host, a block device too, has no
// identity, and every memory device (/dev/zero, /dev/full) reports the null device's
// kind, so that kind tells nothing there.
bool IsFile(HANDLE handle);
