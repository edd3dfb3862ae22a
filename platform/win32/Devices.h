// Devices among the paths and handles of files: Windows reads some names as devices
// ("nul.sfd" and "prn" in any folder, before Windows 11), and a handle may be a device
// by its own path (under Wine, a Unix device such as /dev/full).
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

// Whether the open handle is the null device, by the kind the system reports for it.
bool IsNullDevice(HANDLE handle);
// Whether a read or write on the handle could wait for ever: a pipe, or a character
// device but the null device (a console, a serial port, a printer).
bool WouldWaitForEver(HANDLE handle);
