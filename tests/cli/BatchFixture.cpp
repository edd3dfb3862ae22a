#include "cli/BatchFixture.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/system/Utf_win.h"
#endif

std::map<std::string, std::optional<Bytes>> Snapshot(const fs::path& folder) {
  std::map<std::string, std::optional<Bytes>> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Lexically: a link inside is named by its own name, not by what it leads to.
    const std::string inside = Utf8(entry.path().lexically_relative(folder));
    if (!entry.is_regular_file())
      contents[inside] = std::nullopt;
    else
      contents[inside] = ReadBytes(Utf8(entry.path()));
  }
  return contents;
}

#ifdef _WIN32
std::string ShortPathOf(const fs::path& path) {
  wchar_t shortPath[MAX_PATH];
  const DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  return length > 0 && length < MAX_PATH ? Narrow(shortPath) : std::string();
}
#endif
