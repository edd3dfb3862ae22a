// Every key in every control that takes the focus, pressed for real: after each, the
// window is whole, the focus is where the key puts it, the log pane holds what it
// held, the fields hold what the key typed, and a job started next logs its lines.
// The log pane's own context menu, worked with the mouse, changes nothing but the
// clipboard and the selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "ui/UiTest.h"

namespace {

int InCycle(int id, int step) {
  const int size = static_cast<int>(std::size(kTabCycle));
  const int at = static_cast<int>(std::find(std::begin(kTabCycle), std::end(kTabCycle), id) -
                                  std::begin(kTabCycle));
  return kTabCycle[((at + step) % size + size) % size];
}

// Every window of the form; the two file dialogs have none until they run.
const int kComponentIds[] = {kLabel1,       kEdit1,     kSpeedButton1, kLabel2,       kEdit2,
                             kSpeedButton2, kLabel3,    kEdit3,        kSpeedButton3, kButton1,
                             kButton2,      kGroupBox1, kMemo1,        kStatusBar1};

struct Placed {
  HWND window;
  HWND parent;
  RECT rect;
};

std::map<int, Placed> Components(const Palvorin& app) {
  std::map<int, Placed> placed;
  for (const int id : kComponentIds) {
    HWND window = app.Item(id);
    placed[id] = {window, GetParent(window), RectInParent(window)};
  }
  return placed;
}

// The same windows as at the start, each in its place and shown.
void ExpectWhole(const Palvorin& app, const std::map<int, Placed>& start) {
  EXPECT_TRUE(IsWindowVisible(app.Main()) && !IsIconic(app.Main())) << "the window shows";
  for (const auto& [id, was] : start) {
    SCOPED_TRACE("component " + std::to_string(id));
    EXPECT_EQ(app.Item(id), was.window);
    if (!IsWindow(was.window)) {
      ADD_FAILURE() << "the component's window is gone";
      continue;
    }
    EXPECT_TRUE(IsWindowVisible(was.window));
    EXPECT_EQ(GetParent(was.window), was.parent);
    EXPECT_TRUE(EqualRect(&was.rect, &static_cast<const RECT&>(RectInParent(was.window))));
  }
}

// What a key does in a control.
enum class Does {
  Nothing,
  PressesIt,     // the focused push button is pressed
  PressesFix,    // the accelerator of Fix
  PressesAbout,  // the accelerator of About
  MovesOn,       // the focus goes to the next control in the tab cycle
  MovesBack,     // and to the one before
  MenuMode,      // the window's menu mode, left with the next keys
  Popup,         // a popup menu (system or context), closed with the next keys
  Edits,         // (edits) the text changes as the row says; nothing else
};

// Where an edit's or the log pane's caret stands before the key.
enum class Caret { All, AtTwo };

// What a field or the log pane's text becomes.
using Edit = std::wstring (*)(std::wstring text);
std::wstring Same(std::wstring text) {
  return text;
}

// Whether the clipboard gets the selection or keeps what it held.
enum class Clip { Keeps, GetsSelection, NotChecked };

struct KeyRow {
  const char* name;
  std::initializer_list<WORD> keys;
  std::initializer_list<WORD> then;  // pressed once the first keys' menu is up
  Caret caret;
  Does onButton, onEdit, onLog;
  Edit edit;  // what the keys do to an edit field's text
  Clip editClip, logClip;
  bool selectsAll;  // in an edit or the log pane
};

constexpr wchar_t kClipboard[] = L"XY";

// clang-format off
const KeyRow kKeys[] = {
  // name        keys                    then          caret         on a push button   in an edit         in the log pane    the edit's text                                              clipboard from an edit / the log  selects all
  {"Esc",        {VK_ESCAPE},            {},           Caret::All,   Does::Nothing,     Does::Nothing,     Does::Nothing,     Same,                                                        Clip::Keeps,         Clip::Keeps,         false},
  {"Enter",      {VK_RETURN},            {},           Caret::All,   Does::PressesIt,   Does::Nothing,     Does::Nothing,     Same,                                                        Clip::Keeps,         Clip::Keeps,         false},
  {"Space",      {VK_SPACE},             {},           Caret::All,   Does::PressesIt,   Does::Edits,       Does::Nothing,     [](std::wstring) -> std::wstring { return L" "; },           Clip::Keeps,         Clip::Keeps,         false},
  {"Tab",        {VK_TAB},               {},           Caret::All,   Does::MovesOn,     Does::MovesOn,     Does::MovesOn,     Same,                                                        Clip::Keeps,         Clip::Keeps,         false},
  {"ShiftTab",   {VK_SHIFT, VK_TAB},     {},           Caret::All,   Does::MovesBack,   Does::MovesBack,   Does::MovesBack,   Same,                                                        Clip::Keeps,         Clip::Keeps,         false},
  {"Delete",     {VK_DELETE},            {},           Caret::AtTwo, Does::Nothing,     Does::Edits,       Does::Nothing,     [](std::wstring t) { return t.erase(2, 1); },                Clip::Keeps,         Clip::Keeps,         false},
  {"Backspace",  {VK_BACK},              {},           Caret::AtTwo, Does::Nothing,     Does::Edits,       Does::Nothing,     [](std::wstring t) { return t.erase(1, 1); },                Clip::Keeps,         Clip::Keeps,         false},
  {"CtrlA",      {VK_CONTROL, 'A'},      {},           Caret::AtTwo, Does::Nothing,     Does::Nothing,     Does::Nothing,     Same,                                                        Clip::Keeps,         Clip::Keeps,         true},
  {"CtrlC",      {VK_CONTROL, 'C'},      {},           Caret::All,   Does::Nothing,     Does::Nothing,     Does::Nothing,     Same,                                                        Clip::GetsSelection, Clip::GetsSelection, false},
  {"CtrlV",      {VK_CONTROL, 'V'},      {},           Caret::AtTwo, Does::Nothing,     Does::Edits,       Does::Nothing,     [](std::wstring t) { return t.insert(2, kClipboard); },      Clip::Keeps,         Clip::Keeps,         false},
  {"CtrlX",      {VK_CONTROL, 'X'},      {},           Caret::All,   Does::Nothing,     Does::Edits,       Does::Nothing,     [](std::wstring) -> std::wstring { return L""; },            Clip::GetsSelection, Clip::NotChecked,    false},
  // Undo after a change the key before made: the field is back as it was.
  {"CtrlZ",      {VK_DELETE},            {VK_CONTROL, 'Z'}, Caret::AtTwo, Does::Nothing, Does::Nothing,  Does::Nothing,     Same,                                                        Clip::Keeps,         Clip::Keeps,         false},
  {"AltAlone",   {VK_MENU},              {VK_ESCAPE},  Caret::All,   Does::MenuMode,    Does::MenuMode,    Does::MenuMode,    Same,                                                        Clip::Keeps,         Clip::Keeps,         false},
  {"F10",        {VK_F10},               {VK_ESCAPE},  Caret::All,   Does::MenuMode,    Does::MenuMode,    Does::MenuMode,    Same,                                                        Clip::Keeps,         Clip::Keeps,         false},
  {"AltSpace",   {VK_MENU, VK_SPACE},    {VK_ESCAPE},  Caret::All,   Does::Popup,       Does::Popup,       Does::Popup,       Same,                                                        Clip::Keeps,         Clip::Keeps,         false},
  // On a push button Windows shows no menu for these; Wine takes Shift+F10 as F10.
  {"ShiftF10",   {VK_SHIFT, VK_F10},     {VK_ESCAPE},  Caret::All,   Does::Nothing,     Does::Popup,       Does::Popup,       Same,                                                        Clip::Keeps,         Clip::Keeps,         false},
  {"MenuKey",    {VK_APPS},              {VK_ESCAPE},  Caret::All,   Does::Nothing,     Does::Popup,       Does::Popup,       Same,                                                        Clip::Keeps,         Clip::Keeps,         false},
  {"F",          {'F'},                  {},           Caret::All,   Does::PressesFix,  Does::Edits,       Does::Nothing,     [](std::wstring) -> std::wstring { return L"f"; },           Clip::Keeps,         Clip::Keeps,         false},
  {"A",          {'A'},                  {},           Caret::All,   Does::PressesAbout, Does::Edits,      Does::Nothing,     [](std::wstring) -> std::wstring { return L"a"; },           Clip::Keeps,         Clip::Keeps,         false},
};
// clang-format on

struct Control {
  const char* name;
  int id;
  bool logHoldsLines;  // the log pane holds a job's lines before the keys
};

const Control kControls[] = {
    {"Fix", kButton1, true},
    {"About", kButton2, true},
    {"Edit1", kEdit1, true},
    {"Edit2", kEdit2, true},
    {"Edit3", kEdit3, true},
    {"EmptyLogPane", kMemo1, false},
    {"LogPaneWithLines", kMemo1, true},
};

bool IsEdit(int id) {
  return id == kEdit1 || id == kEdit2 || id == kEdit3;
}

Does WhatItDoes(const KeyRow& key, int id) {
  if (id == kButton1 || id == kButton2) return key.onButton;
  return id == kMemo1 ? key.onLog : key.onEdit;
}

// The window under the keys: one Palvorin.exe for all the keys of one control, put
// back between keys as each found it.
class KeyBench {
 public:
  explicit KeyBench(const TempDir& dir)
      : movie_(Utf8(dir.path()), "keys", SkipSize + 2 * BlockSize + 5) {
    app_.BringToFront();
    start_ = Components(app_);
    paths_ = {Widen(movie_.original), Widen(movie_.downsampled), Widen(movie_.target)};
    NameMovie();
  }

  Palvorin& App() { return app_; }
  // The window as it came up: the same windows, each in its place and shown.
  void ExpectWhole() const { ::ExpectWhole(app_, start_); }
  std::wstring Path(int id) const { return paths_[id - kEdit1]; }
  const std::wstring& Log() const { return log_; }

  void NameMovie() {
    for (int id : {kEdit1, kEdit2, kEdit3}) app_.SetText(id, Path(id));
  }

  // Starts a job and waits for its lines.
  ::testing::AssertionResult JobLogsItsLines() {
    NameMovie();
    app_.StartJob();
    return WaitForJobLines();
  }

  // The five lines of one more job, after what the pane held.
  ::testing::AssertionResult WaitForJobLines() {
    const std::wstring expected = log_ + LogText(kSuccessLines);
    if (!WaitUntil([&] { return app_.Log() == expected; }, 10000))
      return ::testing::AssertionFailure() << "the log pane holds\n" << Narrow(app_.Log());
    log_ = expected;
    return ::testing::AssertionSuccess();
  }

  // Tab there and Shift+Tab back: both are handled only after every key before them,
  // so the window has then done all the keys would do.
  ::testing::AssertionResult KeysDone(int focus) {
    PressKeys({VK_TAB});
    if (!WaitUntil([&] { return app_.Focus() == app_.Item(InCycle(focus, 1)); }, 5000))
      return ::testing::AssertionFailure() << "Tab after the keys went nowhere";
    PressKeys({VK_SHIFT, VK_TAB});
    if (!WaitUntil([&] { return app_.Focus() == app_.Item(focus); }, 5000))
      return ::testing::AssertionFailure() << "Shift+Tab after the keys went nowhere";
    return ::testing::AssertionSuccess();
  }

 private:
  Movie movie_;
  Palvorin app_;
  std::map<int, Placed> start_;
  std::array<std::wstring, 3> paths_;
  std::wstring log_;
};

class KeyTableTest : public ::testing::TestWithParam<Control> {};

TEST_P(KeyTableTest, EveryKeyLeavesTheWindowWhole) {
  const Control& control = GetParam();
  TempDir dir;
  KeyBench bench(dir);
  Palvorin& app = bench.App();
  if (control.logHoldsLines) {
    ASSERT_TRUE(bench.JobLogsItsLines());
  }

  for (const KeyRow& key : kKeys) {
    SCOPED_TRACE(std::string(key.name) + " in " + control.name);
    const Does does = WhatItDoes(key, control.id);

    // As the last key found it: the movie named, the clipboard set, the control focused
    // with its caret where the row puts it.
    bench.NameMovie();
    SetClipboardText(kClipboard);
    app.FocusOn(control.id);
    ASSERT_EQ(app.Focus(), app.Item(control.id));
    const bool holdsText = control.id == kMemo1 || IsEdit(control.id);
    const std::wstring before = holdsText ? app.Text(control.id) : L"";
    if (holdsText) {
      if (key.caret == Caret::All)
        app.Select(control.id, 0, -1);
      else
        app.Select(control.id, 2, 2);
    }
    const std::wstring selected = key.caret == Caret::All ? before : L"";

    PressKeys(key.keys);
    int focus = control.id;
    switch (does) {
      case Does::PressesIt:
      case Does::PressesFix:
      case Does::PressesAbout: {
        const bool about =
            does == Does::PressesAbout || (does == Does::PressesIt && control.id == kButton2);
        // As in a dialog, an accelerator gives its button the focus.
        focus = about ? kButton2 : kButton1;
        if (about) {
          HWND box = app.WaitForBoxCaption(L"Palvorin v.0.5", 10000);
          ASSERT_NE(box, nullptr) << "About was not pressed";
          PressButton(box, IDOK);
          EXPECT_TRUE(WaitUntil([&] { return app.Boxes().empty(); }, 5000));
        } else {
          EXPECT_TRUE(bench.WaitForJobLines()) << "Fix was not pressed";
        }
        break;
      }
      case Does::MovesOn:
        focus = InCycle(control.id, 1);
        break;
      case Does::MovesBack:
        focus = InCycle(control.id, -1);
        break;
      case Does::MenuMode:
        EXPECT_TRUE(WaitUntil([&] { return app.InMenuMode(); }, 5000)) << "no menu mode";
        break;
      case Does::Popup:
        EXPECT_TRUE(WaitUntil([&] { return MenuPopup(app.ProcessId()) != nullptr; }, 5000))
            << "no menu came up";
        break;
      case Does::Nothing:
      case Does::Edits:
        break;
    }
    if (key.selectsAll && holdsText) {
      // Before the Tab that follows, which selects all of its own.
      const std::pair<DWORD, DWORD> all{0, static_cast<DWORD>(before.size())};
      EXPECT_TRUE(WaitUntil([&] { return app.Selection(control.id) == all; }, 5000))
          << "selected " << app.Selection(control.id).first << " to "
          << app.Selection(control.id).second;
    }
    if (key.then.size() > 0) PressKeys(key.then);
    app.LeaveMenus();
    ASSERT_TRUE(bench.KeysDone(focus));

    bench.ExpectWhole();
    EXPECT_EQ(app.Focus(), app.Item(focus));
    EXPECT_TRUE(app.Boxes().empty());
    EXPECT_FALSE(app.InMenuMode());
    EXPECT_EQ(app.Log(), bench.Log()) << "the log pane is never changed by a key";
    for (int id : {kEdit1, kEdit2, kEdit3}) {
      const std::wstring expected = id == control.id ? key.edit(bench.Path(id)) : bench.Path(id);
      EXPECT_EQ(app.Text(id), expected) << "field " << id;
    }
    const Clip clip = IsEdit(control.id)     ? key.editClip
                      : control.id == kMemo1 ? key.logClip
                                             : Clip::Keeps;
    if (clip != Clip::NotChecked) {
      const bool copies = clip == Clip::GetsSelection && !selected.empty();
      EXPECT_EQ(ClipboardText(), copies ? selected : kClipboard);
    }
    if (control.logHoldsLines) {
      EXPECT_TRUE(bench.JobLogsItsLines()) << "after the keys";
    }
  }
  EXPECT_TRUE(bench.JobLogsItsLines()) << "after all the keys";
  EXPECT_EQ(app.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(ForegroundKeyTable, KeyTableTest, ::testing::ValuesIn(kControls),
                         [](const auto& test) { return std::string(test.param.name); });

// As a user found it: after two repairs, a click into the log pane to select a line,
// then Esc. The pane and its frame stay, and the next job's lines appear in it.
TEST(ForegroundLogPane, EscAfterAClickIntoThePaneKeepsIt) {
  TempDir dir;
  KeyBench bench(dir);
  Palvorin& app = bench.App();
  ASSERT_TRUE(bench.JobLogsItsLines());
  ASSERT_TRUE(bench.JobLogsItsLines());
  RECT pane{};
  GetWindowRect(app.Item(kMemo1), &pane);
  ClickAt({pane.left + 20, pane.top + 5});
  ASSERT_TRUE(WaitUntil([&] { return app.Focus() == app.Item(kMemo1); }, 5000));
  PressKeys({VK_ESCAPE});
  ASSERT_TRUE(bench.KeysDone(kMemo1));
  bench.ExpectWhole();
  EXPECT_TRUE(bench.JobLogsItsLines());
  EXPECT_EQ(app.Close(), 0);
}

// The log pane's own menu, by a right click into it, each entry clicked in turn with a
// part of the text selected: Undo, Cut, Paste and Delete change nothing; Copy puts the
// selection on the clipboard; Select All selects the whole text.
TEST(ForegroundLogPaneMenu, OnlyCopyAndSelectAllDoAnything) {
  TempDir dir;
  KeyBench bench(dir);
  Palvorin& app = bench.App();
  ASSERT_TRUE(bench.JobLogsItsLines());
  HWND pane = app.Item(kMemo1);
  RECT paneRect{};
  GetWindowRect(pane, &paneRect);
  const POINT inside{(paneRect.left + paneRect.right) / 2, (paneRect.top + paneRect.bottom) / 2};

  enum Entry { Undo, Cut, Copy, Paste, Delete, SelectAll, kEntries };
  const char* names[] = {"Undo", "Cut", "Copy", "Paste", "Delete", "Select All"};
  constexpr int kSelectedLength = 5;
  for (int entry = Undo; entry < kEntries; ++entry) {
    SCOPED_TRACE(names[entry]);
    SetClipboardText(kClipboard);
    app.FocusOn(kMemo1);
    app.Select(kMemo1, 0, kSelectedLength);
    const std::wstring text = app.Log();

    const MenuView menu = app.OpenMenu([&] { ClickAt(inside, true); });
    ASSERT_EQ(menu.entries.size(), static_cast<size_t>(kEntries))
        << "entries in the log pane's menu";
    ClickAt(menu.At(entry));
    // A greyed entry leaves the menu open: Esc closes it. After an entry that ran,
    // the Esc reaches the log pane, where it does nothing.
    PressKeys({VK_ESCAPE});
    ASSERT_TRUE(WaitUntil([&] { return MenuPopup(app.ProcessId()) == nullptr; }, 5000));
    // Served only once the pane has done what the menu chose.
    SendMessageTimeoutW(pane, WM_NULL, 0, 0, SMTO_NORMAL, 10000, nullptr);

    EXPECT_EQ(app.Log(), text) << "the log pane is never changed";
    EXPECT_EQ(ClipboardText(), entry == Copy ? text.substr(0, kSelectedLength) : kClipboard);
    const std::pair<DWORD, DWORD> selection =
        entry == SelectAll ? std::pair<DWORD, DWORD>{0, static_cast<DWORD>(text.size())}
                           : std::pair<DWORD, DWORD>{0, kSelectedLength};
    EXPECT_TRUE(WaitUntil([&] { return app.Selection(kMemo1) == selection; }, 5000))
        << "selected " << app.Selection(kMemo1).first << " to " << app.Selection(kMemo1).second;
    app.LeaveMenus();
    ASSERT_TRUE(bench.KeysDone(kMemo1));
    bench.ExpectWhole();
    EXPECT_EQ(app.Log(), text);
  }
  EXPECT_TRUE(bench.JobLogsItsLines());
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
