// A file's size, asked without opening the file for reading or writing: a job of
// another process (or of another movie of a batch) that holds it unshared goes on
// undisturbed. The halves are FileSize_posix.cpp and FileSize_win.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The size in bytes of what `path` names, links followed; nothing when it cannot be
// asked.
std::optional<int64_t> FileSizeOf(const std::string& path);
