// The file dialogs behind the picture buttons: browsing fills the field, cancelling
// leaves it, each run starts at the path chosen last in its window, whatever another
// window of the program chose meanwhile, the save dialog adds the default extension
// and takes an existing file without asking, and choosing a file
// makes its folder the one that relative paths in the fields are resolved against.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/UiTest.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFileNameField = 1148;  // the dialog's file-name box
constexpr int kFileTypeList = 1136;   // its list of filters

// Opens the file dialog behind a picture button and returns it.
HWND Browse(Palvorin& app, int pictureButton) {
  app.ClickPicture(pictureButton);
  return app.WaitForBox([&](const BoxView& box) { return box.owner == app.Main(); });
}

// Types a name into the dialog and confirms it; waits until the dialog is gone.
void Choose(HWND dialog, const std::wstring& name) {
  SendMessageTimeoutW(GetDlgItem(dialog, kFileNameField), WM_SETTEXT, 0,
                      reinterpret_cast<LPARAM>(name.c_str()), SMTO_NORMAL, 10000, nullptr);
  PressButton(dialog, IDOK);
  WaitUntil([&] { return !IsWindow(dialog); });
}

TEST(FileDialogs, BrowseFillsCancelLeavesAndTheNextStartsAtTheLastPath) {
  TempDir dir;
  const fs::path movies = dir.path() / FromUtf8("Mis películas");
  const fs::path start = dir.path() / "start";
  fs::create_directory(movies);
  fs::create_directory(start);
  const Movie movie(Utf8(movies), "Intro", SkipSize + 4 * BlockSize + 1);
  const std::wstring folder = movies.wstring() + L"\\";
  WriteBytes(Utf8(movies / "old.sfd"), Pattern(3000, 5));
  Palvorin app(start.wstring());

  HWND open = Browse(app, kSpeedButton1);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(open, kFileTypeList)).rfind(L"Peliculas Sofdec", 0), 0u)
      << Narrow(TextOf(GetDlgItem(open, kFileTypeList)));
  EXPECT_FALSE(IsWindowEnabled(app.Main())) << "the dialog holds the window";
  Choose(open, Widen(movie.original));
  ASSERT_FALSE(IsWindow(open));
  EXPECT_TRUE(WaitUntil([&] { return app.Text(kEdit1) == Widen(movie.original); }))
      << Narrow(app.Text(kEdit1));

  // The shared open dialog starts at the original: a bare name lands in its folder.
  open = Browse(app, kSpeedButton2);
  ASSERT_NE(open, nullptr);
  const std::wstring offered = TextOf(GetDlgItem(open, kFileNameField));
  EXPECT_EQ(offered.substr(offered.find_last_of(L'\\') + 1),
            Widen(movie.original).substr(folder.size()))
      << Narrow(offered);
  Choose(open, Widen(fs::path(FromUtf8(movie.downsampled)).filename().u8string()));
  EXPECT_TRUE(WaitUntil([&] { return app.Text(kEdit2) == Widen(movie.downsampled); }))
      << Narrow(app.Text(kEdit2));

  // Cancelled, nothing changes.
  open = Browse(app, kSpeedButton1);
  ASSERT_NE(open, nullptr);
  SendMessageTimeoutW(GetDlgItem(open, kFileNameField), WM_SETTEXT, 0,
                      reinterpret_cast<LPARAM>(L"other.sfd"), SMTO_NORMAL, 10000, nullptr);
  PressButton(open, IDCANCEL);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(open) && IsWindowEnabled(app.Main()); }));
  EXPECT_EQ(app.Text(kEdit1), Widen(movie.original));

  // Another window of the program chooses a file elsewhere: the system keeps that
  // folder as the one the program chose last.
  {
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directory(elsewhere);
    const std::wstring other = (elsewhere / "other.sfd").wstring();
    WriteBytes(Utf8(elsewhere / "other.sfd"), Pattern(3000, 6));
    Palvorin second(start.wstring());
    HWND secondOpen = Browse(second, kSpeedButton1);
    ASSERT_NE(secondOpen, nullptr);
    Choose(secondOpen, other);
    ASSERT_TRUE(WaitUntil([&] { return second.Text(kEdit1) == other; }))
        << Narrow(second.Text(kEdit1));
    EXPECT_EQ(second.Close(), 0);
  }

  // The save dialog adds the default extension, in the folder chosen last here.
  HWND save = Browse(app, kSpeedButton3);
  ASSERT_NE(save, nullptr);
  Choose(save, L"fixed");
  EXPECT_TRUE(WaitUntil([&] { return app.Text(kEdit3) == folder + L"fixed.sfd"; }))
      << Narrow(app.Text(kEdit3));

  // An existing file is taken without a question.
  save = Browse(app, kSpeedButton3);
  ASSERT_NE(save, nullptr);
  Choose(save, folder + L"old.sfd");
  EXPECT_FALSE(IsWindow(save)) << "no question about replacing the file";
  EXPECT_TRUE(WaitUntil([&] { return app.Text(kEdit3) == folder + L"old.sfd"; }))
      << Narrow(app.Text(kEdit3));
  EXPECT_TRUE(app.Boxes().empty());

  // Relative paths now name files in the chosen folder, not in the start folder.
  app.SetText(kEdit1, L"Intro original.sfd");
  app.SetText(kEdit2, L"Intro downsampled.sfd");
  app.SetText(kEdit3, L"relative.sfd");
  app.Click(kButton1);
  EXPECT_TRUE(WaitUntil([&] { return app.Log() == LogText(kSuccessLines); })) << Narrow(app.Log());
  EXPECT_TRUE(SameBytes(ReadFileBytes(Utf8(movies / "relative.sfd")), movie.Expected()));
  EXPECT_FALSE(fs::exists(start / "relative.sfd"));
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
