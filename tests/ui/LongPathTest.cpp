// A path longer than its field shows its end, the file's name, once it is browsed to,
// dropped or pasted; the field's text is the path unchanged.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/UiTest.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFileNameField = 1148;  // the file dialog's file-name box

// A movie deep in folders, far longer than a field is wide.
fs::path DeepMovie(const TempDir& dir) {
  fs::path folder = dir.path() / "Dreamcast Games" / "Shenmue (Disc 1 of 3) - the long way round" /
                    "Movies downsampled for the console" / "second try";
  fs::create_directories(folder);
  const fs::path movie = folder / "Intro movie in the end.sfd";
  WriteBytes(Utf8(movie), Pattern(3000, 1));
  return movie;
}

// Where the field shows the text: its first and last character, in the field's own
// client pixels (EM_POSFROMCHAR), against its width.
struct Shown {
  int first = 0, last = 0, width = 0;
};

Shown ShownOf(HWND field, size_t length) {
  const auto x = [&](size_t index) {
    DWORD_PTR position = 0;
    SendMessageTimeoutW(field, EM_POSFROMCHAR, index, 0, SMTO_NORMAL, 10000, &position);
    return static_cast<int>(static_cast<short>(LOWORD(position)));
  };
  return {x(0), x(length - 1), ClientSize(field).cx};
}

::testing::AssertionResult EndInView(const Palvorin& app, int id, const std::wstring& path) {
  if (app.Text(id) != path)
    return ::testing::AssertionFailure() << "the field holds " << Narrow(app.Text(id));
  const Shown shown = ShownOf(app.Item(id), path.size());
  if (shown.last >= 0 && shown.last < shown.width && shown.first < 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the first character at x " << shown.first << ", the last at " << shown.last
         << ", in a field " << shown.width << " wide";
}

enum class Way { Browse, Drop, Paste };

void Put(Palvorin& app, int field, int pictureButton, const fs::path& movie, Way way) {
  switch (way) {
    case Way::Browse: {
      app.ClickPicture(pictureButton);
      HWND dialog = app.WaitForBox([&](const BoxView& box) { return box.owner == app.Main(); });
      ASSERT_NE(dialog, nullptr);
      const std::wstring name = movie.wstring();
      SendMessageTimeoutW(GetDlgItem(dialog, kFileNameField), WM_SETTEXT, 0,
                          reinterpret_cast<LPARAM>(name.c_str()), SMTO_NORMAL, 10000, nullptr);
      PressButton(dialog, IDOK);
      ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
      break;
    }
    case Way::Drop:
      ASSERT_TRUE(DropFiles(app, app.Item(field), {movie.wstring()}));
      break;
    case Way::Paste:
      SetClipboardText(L"\"" + movie.wstring() + L"\"");
      SendMessageTimeoutW(app.Item(field), WM_PASTE, 0, 0, SMTO_NORMAL, 10000, nullptr);
      break;
  }
  ASSERT_TRUE(WaitUntil([&] { return app.Text(field) == movie.wstring(); }))
      << Narrow(app.Text(field));
}

void ExpectEachFieldShowsTheEnd(Way way) {
  TempDir dir;
  const fs::path movie = DeepMovie(dir);
  Palvorin app;
  const std::pair<int, int> rows[] = {
      {kEdit1, kSpeedButton1}, {kEdit2, kSpeedButton2}, {kEdit3, kSpeedButton3}};
  for (const auto& [field, button] : rows) {
    SCOPED_TRACE("field " + std::to_string(field));
    Put(app, field, button, movie, way);
    EXPECT_TRUE(EndInView(app, field, movie.wstring()));
  }
  EXPECT_TRUE(app.Boxes().empty());
  EXPECT_EQ(app.Close(), 0);
}

TEST(LongPaths, BrowsedToShowsItsEnd) {
  ExpectEachFieldShowsTheEnd(Way::Browse);
}

TEST(LongPaths, DroppedShowsItsEnd) {
  ExpectEachFieldShowsTheEnd(Way::Drop);
}

// The clipboard is the session's: alone, with the foreground tests.
TEST(ForegroundLongPaths, PastedShowsItsEnd) {
  ExpectEachFieldShowsTheEnd(Way::Paste);
}

}  // namespace
