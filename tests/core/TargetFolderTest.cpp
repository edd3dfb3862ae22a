// The target's folder by its identity: a folder that a batch's targets spell in
// different ways (a target that exists and one that does not, whose full paths the
// system gives differently on Windows; another case, a short name, "\\?\", a link) is
// one folder: one FolderKey(), which the batch syncs once, and one listing of the
// leftovers in it.
#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <string>
#include <vector>

#include "core/TestFiles.h"
#include "platform/files/HiddenNames.h"
#include "platform/files/TargetFile.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/system/Utf_win.h"
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char kSeparator[] = "\\";
#else
constexpr char kSeparator[] = "/";
#endif

// The ways a user may spell the folder `folder` (which exists) besides its own path.
std::vector<std::string> OtherSpellings(const fs::path& folder) {
  std::vector<std::string> spellings = {Utf8(folder), Utf8(folder) + kSeparator + "."};
#ifdef _WIN32
  std::wstring upper = folder.wstring();
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  spellings.push_back(Narrow(upper));
  spellings.push_back("\\\\?\\" + Utf8(fs::absolute(folder).make_preferred()));
  std::vector<wchar_t> shortPath(MAX_PATH);
  const DWORD length =
      GetShortPathNameW(folder.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
  if (length > 0 && length < shortPath.size())
    spellings.push_back(Narrow(std::wstring(shortPath.data(), length)));
#else
  const fs::path link = folder.parent_path() / "link to the movies";
  fs::create_directory_symlink(folder, link);
  spellings.push_back(Utf8(link));
#endif
  return spellings;
}

TEST(TargetFolderTest, OneFolderSpelledManyWaysIsOneFolderListedOnce) {
  TempDir dir;
  const fs::path movies = dir.path() / "the movies folder";
  fs::create_directory(movies);
  WriteBytes(Utf8(movies / "old.sfd"), Bytes(100, 1));
  FolderListings listings;
  // An old target: the batch's first job in the folder lists it.
  TargetFile first(Utf8(movies / "old.sfd"), &listings);
  ASSERT_FALSE(first.FolderKey().empty());
  int made = 0;
  for (const std::string& spelling : OtherSpellings(movies)) {
    const std::string name = "new" + std::to_string(made++) + ".sfd";
    // A leftover of this target, made after the folder was listed: a later run's to
    // remove, as the folder is listed once.
    const std::string leftover = HiddenNameFor(name, 255, "Left00");
    WriteBytes(Utf8(movies / leftover), Bytes(10, 2));
    TargetFile target(spelling + kSeparator + name, &listings);
    EXPECT_EQ(target.FolderKey(), first.FolderKey()) << spelling;
    EXPECT_TRUE(fs::exists(movies / leftover)) << spelling << ": the folder was listed again";
  }
}

}  // namespace
