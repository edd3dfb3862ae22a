// Paths the Windows way: files dropped on a path row (its field, label or browse
// button) as Explorer drops them, with a WM_DROPFILES whose block the test writes into
// the program's memory; and paths pasted into a field, as Explorer's "Copy as path"
// puts them on the clipboard. The paste tests share the clipboard with the rest of the
// session: they run alone, with the foreground tests.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <filesystem>
#include <regex>

#include "ui/UiTest.h"

namespace fs = std::filesystem;

namespace {

void Drop(const Palvorin& app, HWND target, const std::vector<std::wstring>& paths) {
  ASSERT_TRUE(DropFiles(app, target, paths)) << "the drop could not be written";
}

struct DropCase {
  const char* name;
  int target;  // the control dropped on
  int field;   // the field it fills
};

const DropCase kDropCases[] = {
    {"OnEdit1", kEdit1, kEdit1},
    {"OnLabel1", kLabel1, kEdit1},
    {"OnSpeedButton1", kSpeedButton1, kEdit1},
    {"OnEdit2", kEdit2, kEdit2},
    {"OnLabel2", kLabel2, kEdit2},
    {"OnSpeedButton2", kSpeedButton2, kEdit2},
    {"OnEdit3", kEdit3, kEdit3},
    {"OnLabel3", kLabel3, kEdit3},
    {"OnSpeedButton3", kSpeedButton3, kEdit3},
};

class DropTest : public ::testing::TestWithParam<DropCase> {};

// Of several files the first counts, in place of what the field held; a folder is
// taken like a file. The other fields keep their text.
TEST_P(DropTest, TheFirstFileFillsItsRowsField) {
  const DropCase& drop = GetParam();
  TempDir dir;
  const fs::path folder = dir.path() / FromUtf8("Películas");
  fs::create_directory(folder);
  const std::wstring first = (folder / L"Movie small.sfd").wstring();
  const std::wstring second = (folder / L"second.sfd").wstring();
  WriteBytes(Utf8(first), Pattern(100, 1));
  WriteBytes(Utf8(second), Pattern(100, 2));
  Palvorin app;
  for (const int id : {kEdit1, kEdit2, kEdit3}) app.SetText(id, L"typed before");

  Drop(app, app.Item(drop.target), {first, second});
  EXPECT_TRUE(WaitUntil([&] { return app.Text(drop.field) == first; }))
      << Narrow(app.Text(drop.field));
  for (const int id : {kEdit1, kEdit2, kEdit3}) {
    if (id != drop.field) {
      EXPECT_EQ(app.Text(id), L"typed before");
    }
  }

  Drop(app, app.Item(drop.target), {folder.wstring()});
  EXPECT_TRUE(WaitUntil([&] { return app.Text(drop.field) == folder.wstring(); }))
      << Narrow(app.Text(drop.field));
  EXPECT_TRUE(app.Boxes().empty());
  EXPECT_EQ(app.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drops, DropTest, ::testing::ValuesIn(kDropCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Only the three rows take a drop (so the cursor shows "no drop" elsewhere): the
// windows that accept dropped files are exactly their fields, labels and buttons.
TEST(Drops, OnlyThePathRowsAcceptFiles) {
  Palvorin app;
  const std::vector<int> rows = {kLabel1,       kEdit1,  kSpeedButton1, kLabel2,      kEdit2,
                                 kSpeedButton2, kLabel3, kEdit3,        kSpeedButton3};
  EXPECT_FALSE(GetWindowLongW(app.Main(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  for (const int id :
       {kLabel1, kEdit1, kSpeedButton1, kLabel2, kEdit2, kSpeedButton2, kLabel3, kEdit3,
        kSpeedButton3, kButton1, kButton2, kGroupBox1, kMemo1, kStatusBar1}) {
    const bool accepts = (GetWindowLongW(app.Item(id), GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0;
    EXPECT_EQ(accepts, std::find(rows.begin(), rows.end(), id) != rows.end()) << "control " << id;
  }
  EXPECT_EQ(app.Close(), 0);
}

// A drop names the file and leaves the current folder alone: relative paths still
// name files in the folder the program was started in.
TEST(Drops, ADropChangesNoCurrentFolder) {
  TempDir dir;
  const fs::path start = dir.path() / "start";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directory(start);
  fs::create_directory(elsewhere);
  const Movie movie(Utf8(start), "Intro", SkipSize + 3 * BlockSize + 1);
  const fs::path original = elsewhere / "Intro original.sfd";
  WriteBytes(Utf8(original), movie.originalBytes);
  Palvorin app(start.wstring());
  Drop(app, app.Item(kLabel1), {original.wstring()});
  ASSERT_TRUE(WaitUntil([&] { return app.Text(kEdit1) == original.wstring(); }));
  app.SetText(kEdit2, L"Intro downsampled.sfd");
  app.SetText(kEdit3, L"relative.sfd");
  app.Click(kButton1);
  EXPECT_TRUE(WaitUntil([&] { return app.Log() == LogText(kSuccessLines); })) << Narrow(app.Log());
  EXPECT_TRUE(SameBytes(ReadFileBytes(Utf8(start / "relative.sfd")), movie.Expected()));
  EXPECT_FALSE(fs::exists(elsewhere / "relative.sfd"));
  EXPECT_EQ(app.Close(), 0);
}

// A dropped folder stands in the field like a file's path; the job fails at its open.
TEST(Drops, ADroppedFolderFailsAtItsOpen) {
  TempDir dir;
  Palvorin app;
  const std::wstring folder = dir.path().wstring();
  Drop(app, app.Item(kEdit1), {folder});
  ASSERT_TRUE(WaitUntil([&] { return app.Text(kEdit1) == folder; }));
  app.Click(kButton1);
  HWND error = app.WaitForBoxCaption(L"Application Error");
  ASSERT_NE(error, nullptr);
  const BoxView box = Describe(error);
  EXPECT_EQ(box.text.substr(box.text.find(L'\n') + 1), L"Cannot open file " + folder + L".");
  EXPECT_EQ(box.text.substr(0, 19), L"Exception EFOpenErr");
  PressButton(error, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return app.Boxes().empty(); }));
  EXPECT_EQ(app.Close(), 0);
}

struct PasteCase {
  const char* name;
  const wchar_t* clipboard;
  const wchar_t* pasted;  // what the empty field holds afterwards
};

const PasteCase kPasteCases[] = {
    {"QuotedPath", L"\"C:\\Movies\\Movie small.sfd\"", L"C:\\Movies\\Movie small.sfd"},
    {"SeveralQuotedPaths", L"\"C:\\a.sfd\"\r\n\"C:\\b.sfd\"", L"C:\\a.sfd"},
    {"QuotedPathAndLineEnd", L"\"C:\\a.sfd\"\n", L"C:\\a.sfd"},
    {"PlainPath", L"C:\\Movies\\plain.sfd", L"C:\\Movies\\plain.sfd"},
    {"PlainLines", L"C:\\first.sfd\rC:\\second.sfd", L"C:\\first.sfd"},
    {"OtherQuotesInside", L"\"C:\\a \"b\" c.sfd\"", L"\"C:\\a \"b\" c.sfd\""},
    {"OpeningQuoteOnly", L"\"C:\\open.sfd", L"\"C:\\open.sfd"},
    {"QuotesNotAtTheEnds", L" \"C:\\spaced.sfd\"", L" \"C:\\spaced.sfd\""},
    {"EmptyQuotes", L"\"\"", L"\"\""},
    {"EmptyFirstLine", L"\r\n\"C:\\a.sfd\"", L""},
};

class PasteTest : public ::testing::TestWithParam<PasteCase> {};

// WM_PASTE, which Ctrl+V, Shift+Insert and the context menu's Paste send, into each
// field; the job then gets the field's text unchanged.
TEST_P(PasteTest, PastedIntoEachField) {
  const PasteCase& paste = GetParam();
  Palvorin app;
  SetClipboardText(paste.clipboard);
  for (const int id : {kEdit1, kEdit2, kEdit3}) {
    SendMessageTimeoutW(app.Item(id), WM_PASTE, 0, 0, SMTO_NORMAL, 10000, nullptr);
    EXPECT_EQ(app.Text(id), paste.pasted) << "field " << id;
  }
  EXPECT_EQ(ClipboardText(), paste.clipboard) << "the clipboard keeps its text";
  EXPECT_EQ(app.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(ForegroundPaste, PasteTest, ::testing::ValuesIn(kPasteCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A paste replaces the selection, and can be undone; typed quotes stay.
TEST(ForegroundPaste, ReplacesTheSelectionAndTypedTextStays) {
  Palvorin app;
  app.SetText(kEdit1, L"C:\\old\\name.sfd");
  app.Select(kEdit1, 3, 6);
  SetClipboardText(L"\"new\"");
  SendMessageTimeoutW(app.Item(kEdit1), WM_PASTE, 0, 0, SMTO_NORMAL, 10000, nullptr);
  EXPECT_EQ(app.Text(kEdit1), L"C:\\new\\name.sfd");
  SendMessageTimeoutW(app.Item(kEdit1), EM_UNDO, 0, 0, SMTO_NORMAL, 10000, nullptr);
  EXPECT_EQ(app.Text(kEdit1), L"C:\\old\\name.sfd");

  app.SetText(kEdit2, L"");
  app.Type(kEdit2, L"\"C:\\typed.sfd\"");
  EXPECT_EQ(app.Text(kEdit2), L"\"C:\\typed.sfd\"");
  EXPECT_EQ(app.Close(), 0);
}

// A quoted path pasted from Explorer repairs as the path itself does.
TEST(ForegroundPaste, AQuotedPathFromExplorerRepairs) {
  TempDir dir;
  const Movie movie(Utf8(dir.path()), "Movie", SkipSize + 2 * BlockSize + 9);
  Palvorin app;
  const std::pair<int, std::string> fields[] = {
      {kEdit1, movie.original}, {kEdit2, movie.downsampled}, {kEdit3, movie.target}};
  for (const auto& [id, path] : fields) {
    SetClipboardText(L"\"" + Widen(path) + L"\"");
    SendMessageTimeoutW(app.Item(id), WM_PASTE, 0, 0, SMTO_NORMAL, 10000, nullptr);
  }
  app.Click(kButton1);
  EXPECT_TRUE(WaitUntil([&] { return app.Log() == LogText(kSuccessLines); })) << Narrow(app.Log());
  EXPECT_TRUE(SameBytes(ReadFileBytes(movie.target), movie.Expected()));
  EXPECT_EQ(app.Close(), 0);
}

// The three ways a user pastes, with real input: Ctrl+V, Shift+Insert, and Paste on
// the field's context menu.
TEST(ForegroundPaste, CtrlVShiftInsertAndTheContextMenu) {
  Palvorin app;
  app.BringToFront();
  HWND field = app.Item(kEdit2);
  RECT rect{};
  GetWindowRect(field, &rect);
  const POINT inside{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  enum Way { CtrlV, ShiftInsert, ContextMenu };
  for (const Way way : {CtrlV, ShiftInsert, ContextMenu}) {
    SCOPED_TRACE(way);
    app.SetText(kEdit2, L"");
    app.FocusOn(kEdit2);
    SetClipboardText(L"\"C:\\Movies\\Movie small.sfd\"\r\n\"C:\\Movies\\other.sfd\"");
    switch (way) {
      case CtrlV:
        PressKeys({VK_CONTROL, 'V'});
        break;
      case ShiftInsert:
        PressKeys({VK_SHIFT, VK_INSERT});
        break;
      case ContextMenu: {
        // Undo, Cut, Copy, Paste, Delete, Select All: Paste clicked, as a user does.
        // Under Wine the X11 driver takes over a clipboard just set, and for a moment
        // it shows no text: a menu made then greys Paste, and is made again.
        MenuView menu;
        const bool offered = WaitUntil(
            [&] {
              if (menu.window != nullptr) {
                PressKeys({VK_ESCAPE});
                app.LeaveMenus();
              }
              menu = app.OpenMenu([&] { ClickAt(inside, true); });
              return menu.entries.size() == 6u && OfferedEntries(menu)[3];
            },
            10000);
        ASSERT_EQ(menu.entries.size(), 6u) << "entries in the field's menu";
        SaveScreenPng(menu.shown, WindowsPath(UI_ARTIFACTS_DIR "/field-menu.png"));
        ASSERT_TRUE(offered) << "Paste stays greyed; the clipboard holds \""
                             << Narrow(ClipboardText()) << "\"";
        ASSERT_TRUE(app.Choose(menu, 3)) << app.MenuState(menu, 3);
        app.LeaveMenus();
        break;
      }
    }
    EXPECT_TRUE(WaitUntil([&] { return app.Text(kEdit2) == L"C:\\Movies\\Movie small.sfd"; }, 5000))
        << Narrow(app.Text(kEdit2));
  }
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
