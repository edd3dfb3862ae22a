// The main window as it comes up: caption, frame, size and placement, every
// component's kind, place, size and text; the same layout scaled by the text height
// at 120 DPI, with the focus at start (at 96 DPI the keyboard tests check it, alone
// on the screen, where no other window takes the activation away).
#include <gtest/gtest.h>

#include "ui/UiTest.h"

#include <commctrl.h>

#include <algorithm>

namespace {

enum class Kind { Label, Edit, PictureButton, PushButton, GroupFrame, LogPane, StatusBar };

struct Component {
  const char* name;
  int id;
  Kind kind;
  int left, top, width, height;  // at 96 DPI, text height 13; Memo1 inside GroupBox1
  const wchar_t* text;
};

const Component kComponents[] = {
    {"Label1", kLabel1, Kind::Label, 32, 8, 59, 13, L"Original SFD"},
    {"Edit1", kEdit1, Kind::Edit, 32, 24, 225, 21, L""},
    {"SpeedButton1", kSpeedButton1, Kind::PictureButton, 256, 24, 23, 22, L""},
    {"Label2", kLabel2, Kind::Label, 32, 48, 91, 13, L"Downsampled SFD"},
    {"Edit2", kEdit2, Kind::Edit, 32, 64, 225, 21, L""},
    {"SpeedButton2", kSpeedButton2, Kind::PictureButton, 256, 64, 23, 22, L""},
    {"Label3", kLabel3, Kind::Label, 32, 88, 89, 13, L"SFD Fixed (Target)"},
    {"Edit3", kEdit3, Kind::Edit, 32, 104, 225, 21, L""},
    {"SpeedButton3", kSpeedButton3, Kind::PictureButton, 256, 104, 23, 22, L""},
    {"Button1", kButton1, Kind::PushButton, 352, 24, 75, 25, L"&Fix"},
    {"Button2", kButton2, Kind::PushButton, 352, 56, 75, 25, L"&About"},
    {"GroupBox1", kGroupBox1, Kind::GroupFrame, 8, 136, 449, 161, L"Details of the process"},
    {"Memo1", kMemo1, Kind::LogPane, 8, 16, 433, 137, L""},
    {"StatusBar1", kStatusBar1, Kind::StatusBar, 0, 303, 460, 19, L""},
};

int TextHeight() {
  return FontMetrics(L"", nullptr).tmHeight;
}

int TextWidth(const std::wstring& text) {
  SIZE extent{};
  FontMetrics(text, &extent);
  return extent.cx;
}

int ScreenDpi() {
  return GetDeviceCaps(WindowDc(nullptr).Get(), LOGPIXELSY);
}

void ExpectKind(HWND window, Kind kind) {
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
  const bool tabStop = (style & WS_TABSTOP) != 0;
  const std::wstring className = ClassOf(window);
  switch (kind) {
    case Kind::Label:
      EXPECT_EQ(className, L"Static");
      EXPECT_FALSE(tabStop);
      break;
    case Kind::Edit:
      EXPECT_EQ(className, L"Edit");
      EXPECT_FALSE(style & ES_MULTILINE);
      EXPECT_FALSE(style & ES_READONLY);
      EXPECT_TRUE(tabStop);
      break;
    case Kind::PictureButton:
      EXPECT_EQ(className, L"TSpeedButton");
      EXPECT_FALSE(tabStop);
      break;
    case Kind::PushButton: {
      EXPECT_EQ(className, L"Button");
      const LONG type = style & BS_TYPEMASK;
      EXPECT_TRUE(type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) << type;
      EXPECT_TRUE(tabStop);
      break;
    }
    case Kind::GroupFrame:
      EXPECT_EQ(className, L"TGroupBox");
      EXPECT_TRUE(exStyle & WS_EX_CONTROLPARENT);
      EXPECT_FALSE(tabStop);
      break;
    case Kind::LogPane:
      EXPECT_EQ(className, L"Edit");
      EXPECT_TRUE(style & ES_MULTILINE);
      EXPECT_TRUE(style & ES_READONLY);
      EXPECT_FALSE(style & ES_AUTOHSCROLL) << "long lines must wrap";
      EXPECT_FALSE(style & (WS_VSCROLL | WS_HSCROLL)) << "no scroll bars";
      EXPECT_TRUE(tabStop);
      break;
    case Kind::StatusBar:
      EXPECT_EQ(className, L"msctls_statusbar32");
      EXPECT_FALSE(style & SBARS_SIZEGRIP);
      EXPECT_FALSE(tabStop);
      break;
  }
}

// Scales like the window: the edges of each rectangle by the text-height ratio.
int Scale(int value, int textHeight) {
  return MulDiv(value, textHeight, 13);
}

void ExpectLayout(const Palvorin& app, int textHeight) {
  HWND main = app.Main();
  EXPECT_EQ(TextOf(main), L"Palvorin v.0.5 - Downsampled SFD Fixer");
  const SIZE client = ClientSize(main);
  EXPECT_EQ(client.cx, Scale(460, textHeight));
  EXPECT_EQ(client.cy, Scale(322, textHeight));

  for (const Component& component : kComponents) {
    SCOPED_TRACE(component.name);
    HWND window = app.Item(component.id);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetParent(window), component.id == kMemo1 ? app.Item(kGroupBox1) : main);
    ExpectKind(window, component.kind);
    const RECT rect = RectInParent(window);
    EXPECT_EQ(rect.left, Scale(component.left, textHeight));
    EXPECT_EQ(rect.top, Scale(component.top, textHeight));
    // A label grows to its text where this screen's font runs wider than the design's.
    const int right = Scale(component.left + component.width, textHeight);
    EXPECT_EQ(rect.right, component.kind == Kind::Label
                              ? std::max<LONG>(right, rect.left + TextWidth(component.text))
                              : right);
    EXPECT_EQ(rect.bottom, Scale(component.top + component.height, textHeight));
    EXPECT_EQ(TextOf(window), component.text);
  }
}

TEST(Window, FrameCaptionAndComponentsAsDesigned) {
  Palvorin app;
  ASSERT_EQ(ScreenDpi(), 96);
  ASSERT_EQ(TextHeight(), 13);
  ExpectLayout(app, 13);

  HWND main = app.Main();
  const LONG style = GetWindowLongW(main, GWL_STYLE);
  const LONG exStyle = GetWindowLongW(main, GWL_EXSTYLE);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU) << "a system menu and a close box";
  EXPECT_FALSE(style & WS_THICKFRAME) << "fixed size";
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_TRUE(exStyle & WS_EX_DLGMODALFRAME) << "a dialog frame, no icon in it";

  // Centred on the desktop (the virtual desktop, or its work area).
  RECT frame{}, screen{}, work{};
  GetWindowRect(main, &frame);
  GetWindowRect(GetDesktopWindow(), &screen);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const auto centred = [&frame](const RECT& area) {
    return std::abs((frame.left + frame.right) - (area.left + area.right)) <= 2 &&
           std::abs((frame.top + frame.bottom) - (area.top + area.bottom)) <= 2;
  };
  EXPECT_TRUE(centred(screen) || centred(work))
      << "frame " << frame.left << "," << frame.top << "-" << frame.right << "," << frame.bottom;

  EXPECT_EQ(app.Log(), L"");
  EXPECT_TRUE(app.Boxes().empty());
  EXPECT_EQ(app.Close(), 0);
}

// No control of ours closes when asked: the group frame (which a multi-line edit asks
// on Esc) and the picture buttons take WM_CLOSE, and the close command, as nothing.
// The window stays whole and its log pane keeps receiving lines.
TEST(Window, OurControlsStayWhenAskedToClose) {
  TempDir dir;
  const Movie movie(Utf8(dir.path()), "close", SkipSize + BlockSize + 3);
  Palvorin app;
  for (const int id : {kGroupBox1, kSpeedButton1, kSpeedButton2, kSpeedButton3}) {
    SendMessageTimeoutW(app.Item(id), WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, nullptr);
    SendMessageTimeoutW(app.Item(id), WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_NORMAL, 10000, nullptr);
  }
  for (const Component& component : kComponents) {
    SCOPED_TRACE(component.name);
    EXPECT_NE(app.Item(component.id), nullptr);
    EXPECT_TRUE(IsWindowVisible(app.Item(component.id)));
  }
  movie.Name(app);
  app.Click(kButton1);
  EXPECT_TRUE(WaitUntil([&] { return app.Log() == LogText(kSuccessLines); })) << Narrow(app.Log());
  EXPECT_EQ(app.Close(), 0);
}

// Run by its own test in a Wine prefix whose screen has 120 DPI.
TEST(HighDpi, LayoutScaledByTheTextHeight) {
  Palvorin app;
  ASSERT_EQ(ScreenDpi(), 120) << "this test needs a screen of 120 DPI";
  const int textHeight = TextHeight();
  ASSERT_GT(textHeight, 13);
  ExpectLayout(app, textHeight);
  EXPECT_EQ(app.Focus(), app.Item(kButton1));
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
