// The zip's own Palvorin.exe, run from the folder the zip was unpacked into (see
// zip-check.sh): what Windows says of its version, and one repair through its window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dist/VersionText.h"
#include "ui/UiTest.h"

namespace {

TEST(UnpackedZip, VersionResourceCarriesTheProjectVersion) {
  const std::wstring exe = PalvorinExe();
  DWORD ignored = 0;
  // A size of 0 means no version resource was found. The ASSERT then ends the test, so the calls
  // below don't work on an empty buffer.
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "no version resource in " << Narrow(exe);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  EXPECT_EQ(Narrow(VersionText(info, L"ProductVersion")), PALVORIN_VERSION);
  EXPECT_EQ(Narrow(VersionText(info, L"FileVersion")), PALVORIN_VERSION_FULL);
  EXPECT_EQ(VersionText(info, L"OriginalFilename"), L"Palvorin.exe");

  // The root block's query returns a pointer into info rather than a copy, so info has to outlive
  // fixed.
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, PALVORIN_VERSION_FULL);
  EXPECT_EQ(fixed->dwFileFlags & VS_FF_DEBUG, 0u);
}

TEST(UnpackedZip, WindowComesUpAndRepairs) {
  TempDir dir;
  // The 300 bytes after the four blocks keep the movie from ending on a block boundary.
  const Movie movie(Utf8(dir.path()), "Intro", SkipSize + 4 * BlockSize + 300);
  Palvorin app;
  EXPECT_EQ(TextOf(app.Main()), L"Palvorin v.0.5 - Downsampled SFD Fixer");
  movie.Name(app);
  app.Click(kButton1);
  // Waiting for the complete success text comes before the target is read, since an earlier read
  // could find it half written; a timeout prints the log reached so far.
  ASSERT_TRUE(WaitUntil([&] { return app.Log() == LogText(kSuccessLines); })) << Narrow(app.Log());
  EXPECT_TRUE(SameBytes(ReadFileBytes(movie.target), movie.Expected()));
  EXPECT_TRUE(app.Boxes().empty());
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
