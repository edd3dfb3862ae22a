// The picture buttons' folder as it shows on the screen: the picture made for the
// window's scale, its outline visible on a black and on a white button face, and the
// window painted again when the system's colours change. Screen pixels: these tests
// run alone, the foreground ones with the rest, the high-DPI ones in prefixes of their
// own (at-dpi.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "src/res/Resources.h"
#include "ui/UiTest.h"

namespace {

// A picture's pixels, 0x00RRGGBB row by row from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom past the last pixel
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// The pixels of `picture` inside `within` that are not `background`, as a box; an
// empty box when there are none.
Box Extent(const Picture& picture, uint32_t background, const Box& within) {
  Box box{within.right, within.bottom, within.left, within.top};
  for (int y = within.top; y < within.bottom; ++y)
    for (int x = within.left; x < within.right; ++x)
      if (picture.At(x, y) != background) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  return box.right > box.left ? box : Box{};
}

// A bitmap as Palvorin.exe carries it.
Picture PictureInTheProgram(int resourceId) {
  Picture picture;
  const LoadedLibrary program(
      LoadLibraryExW(PalvorinExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (program.Get() == nullptr) return picture;
  const Bitmap bitmap(static_cast<HBITMAP>(LoadImageW(program.Get(), MAKEINTRESOURCEW(resourceId),
                                                      IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  BITMAP info{};
  if (!bitmap || GetObjectW(bitmap.Get(), sizeof info, &info) == 0) return picture;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = info.bmWidth;
  format.bmiHeader.biHeight = -info.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  picture.pixels.resize(static_cast<size_t>(info.bmWidth) * info.bmHeight);
  const WindowDc screen(nullptr);
  if (GetDIBits(screen.Get(), bitmap.Get(), 0, static_cast<UINT>(info.bmHeight),
                picture.pixels.data(), &format, DIB_RGB_COLORS) != info.bmHeight)
    return {};
  for (uint32_t& pixel : picture.pixels) pixel &= 0xFFFFFF;
  picture.width = info.bmWidth;
  picture.height = info.bmHeight;
  return picture;
}

// The background of a picture: its bottom-left pixel.
uint32_t BackgroundOf(const Picture& picture) {
  return picture.At(0, picture.height - 1);
}

uint32_t Rgb(COLORREF colour) {
  return (static_cast<uint32_t>(GetRValue(colour)) << 16) |
         (static_cast<uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
}

// A control as the screen shows it.
Picture OnScreen(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top, CaptureScreenPixels(rect)};
}

// Inside a picture button's frame, which DrawFrameControl draws two pixels wide.
Box InsideTheFrame(const Picture& button) {
  return {2, 2, button.width - 2, button.height - 2};
}

// The folder picture made for the window's scale: the one nearest the layout's
// scale, which is the window's text height over the 13 pixels it was made for.
int PictureForTheScale(int* percent) {
  const int textHeight = FontMetrics(L"", nullptr).tmHeight;
  *percent = MulDiv(100, textHeight, 13);
  const std::pair<int, int> pictures[] = {
      {100, IDB_FOLDER}, {125, IDB_FOLDER_125}, {150, IDB_FOLDER_150}, {200, IDB_FOLDER_200}};
  const auto nearest =
      std::min_element(std::begin(pictures), std::end(pictures), [&](const auto& a, const auto& b) {
        return std::abs(a.first - *percent) < std::abs(b.first - *percent);
      });
  return nearest->second;
}

void ExpectTheGlyphForTheScale() {
  int percent = 0;
  const int resourceId = PictureForTheScale(&percent);
  const Picture expected = PictureInTheProgram(resourceId);
  ASSERT_GT(expected.width, 0) << "no picture " << resourceId << " in Palvorin.exe";
  const Box drawn =
      Extent(expected, BackgroundOf(expected), {0, 0, expected.width, expected.height});

  Palvorin app;
  app.BringToFront();
  const uint32_t face = Rgb(GetSysColor(COLOR_BTNFACE));
  for (const int id : {kSpeedButton1, kSpeedButton2, kSpeedButton3}) {
    SCOPED_TRACE("picture button " + std::to_string(id) + " at " + std::to_string(percent) +
                 " percent");
    Box shown;
    // Painted once something but the face shows inside the frame.
    WaitUntil(
        [&] {
          const Picture button = OnScreen(app.Item(id));
          shown = Extent(button, face, InsideTheFrame(button));
          return shown.Width() > 0;
        },
        5000);
    EXPECT_EQ(shown.Width(), drawn.Width()) << "of the picture " << resourceId;
    EXPECT_EQ(shown.Height(), drawn.Height()) << "of the picture " << resourceId;
  }
  EXPECT_EQ(app.Close(), 0);
}

TEST(ForegroundScreen, GlyphDrawnForTheScale) {
  ExpectTheGlyphForTheScale();
}

// Run by its own tests in Wine prefixes of 120, 144 and 192 DPI.
TEST(HighDpi, GlyphDrawnForTheScale) {
  ASSERT_GT(GetDeviceCaps(WindowDc(nullptr).Get(), LOGPIXELSY), 96)
      << "this test needs a screen of more than 96 DPI";
  ExpectTheGlyphForTheScale();
}

// The prefix's colours of a two-colour theme, as a high-contrast one has them, set for
// the programs started while this lives, and put back as they were when it goes: the
// button face and the window in `face`, the buttons' text in `text` and the window's in
// `windowText`.
class ThemeColours {
 public:
  ThemeColours(const wchar_t* face, const wchar_t* text, const wchar_t* windowText) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Colors", 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
    Set(L"ButtonFace", face);
    Set(L"ButtonText", text);
    Set(L"Window", face);
    Set(L"WindowText", windowText);
  }
  ThemeColours(const ThemeColours&) = delete;
  ThemeColours& operator=(const ThemeColours&) = delete;
  ~ThemeColours() {
    for (const auto& [name, value] : old_) {
      if (value)
        RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                       static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
      else
        RegDeleteValueW(key_, name.c_str());
    }
    RegCloseKey(key_);
  }

 private:
  void Set(const std::wstring& name, const std::wstring& value) {
    wchar_t old[64] = {};
    DWORD size = sizeof old - sizeof(wchar_t);
    DWORD type = 0;
    const bool had = RegQueryValueExW(key_, name.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
    old_.emplace_back(name, had ? std::optional<std::wstring>(old) : std::nullopt);
    RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }

  HKEY key_ = nullptr;
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> old_;
};

int Luminance(uint32_t rgb) {
  return (299 * static_cast<int>(rgb >> 16 & 0xFF) + 587 * static_cast<int>(rgb >> 8 & 0xFF) +
          114 * static_cast<int>(rgb & 0xFF)) /
         1000;
}

// On a black face (a high-contrast theme) and on a white one, the folder picture's
// outline, its black in the picture (the magnifier's rim and handle), is drawn in the
// buttons' text colour and stands out from the face wherever the picture has it. The
// window's text has a colour of its own, close to the face, as some themes give it.
TEST(ForegroundScreen, GlyphOutlineShowsOnAnyFace) {
  const Picture picture = PictureInTheProgram(IDB_FOLDER);
  ASSERT_GT(picture.width, 0);
  struct Theme {
    const char* name;
    const wchar_t *face, *text, *windowText;
    uint32_t faceRgb, textRgb;
  };
  const Theme themes[] = {
      {"black-face", L"0 0 0", L"255 255 255", L"0 0 128", 0x000000, 0xFFFFFF},
      {"white-face", L"255 255 255", L"0 0 0", L"255 255 128", 0xFFFFFF, 0x000000}};
  for (const Theme& theme : themes) {
    SCOPED_TRACE(theme.name);
    const ThemeColours colours(theme.face, theme.text, theme.windowText);
    Palvorin app;
    app.BringToFront();
    HWND button = app.Item(kSpeedButton1);
    Picture shown;
    ASSERT_TRUE(WaitUntil(
        [&] {
          shown = OnScreen(button);
          return shown.At(shown.width / 2, 2) == theme.faceRgb;
        },
        5000))
        << "the button's face is not the theme's: " << std::hex << shown.At(shown.width / 2, 2);
    Sleep(200);  // the picture too
    shown = OnScreen(button);
    RECT frame{};
    GetWindowRect(app.Main(), &frame);
    SaveScreenPng(frame,
                  WindowsPath(UI_ARTIFACTS_DIR "/window-" + std::string(theme.name) + ".png"));
    const int left = (shown.width - picture.width) / 2;
    const int top = (shown.height - picture.height) / 2;
    int outline = 0, standsOut = 0, inTheText = 0;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        if (picture.At(x, y) != 0x000000) continue;
        ++outline;
        inTheText += shown.At(left + x, top + y) == theme.textRgb;
        standsOut +=
            std::abs(Luminance(shown.At(left + x, top + y)) - Luminance(theme.faceRgb)) >= 128;
      }
    ASSERT_GT(outline, 0) << "the picture has no outline";
    EXPECT_EQ(standsOut, outline) << "outline pixels that stand out from the face";
    EXPECT_EQ(inTheText, outline) << "outline pixels in the buttons' text colour";
    EXPECT_EQ(app.Close(), 0);
  }
}

// A change of the system's colours or settings while the window is open paints it
// again: a picture button painted over on the screen shows its picture once more.
TEST(ForegroundScreen, PaintedAgainWhenTheSystemColoursChange) {
  Palvorin app;
  app.BringToFront();
  HWND button = app.Item(kSpeedButton1);
  const uint32_t face = Rgb(GetSysColor(COLOR_BTNFACE));
  Picture painted;
  ASSERT_TRUE(WaitUntil(
      [&] {
        painted = OnScreen(button);
        return Extent(painted, face, InsideTheFrame(painted)).Width() > 0;
      },
      5000));
  // The picture as it stays: two captures alike, the window's thread answering between
  // them, so no paint of the start is still to come.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const Picture before = OnScreen(button);
        SendMessageTimeoutW(app.Main(), WM_NULL, 0, 0, SMTO_NORMAL, 10000, nullptr);
        painted = OnScreen(button);
        return painted.pixels == before.pixels;
      },
      5000))
      << "the picture button kept changing";
  for (const UINT message : {WM_SYSCOLORCHANGE, WM_SETTINGCHANGE}) {
    SCOPED_TRACE(message == WM_SYSCOLORCHANGE ? "WM_SYSCOLORCHANGE" : "WM_SETTINGCHANGE");
    RECT rect{};
    GetWindowRect(button, &rect);
    {
      const WindowDc screen(nullptr);
      const GdiObject<HBRUSH> magenta(CreateSolidBrush(RGB(255, 0, 255)));
      FillRect(screen.Get(), &rect, magenta.Get());
    }
    ASSERT_TRUE(WaitUntil([&] { return OnScreen(button).At(4, 4) == 0xFF00FF; }, 2000))
        << "the screen was not painted over";
    SendMessageTimeoutW(app.Main(), message, 0, 0, SMTO_NORMAL, 10000, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return OnScreen(button).pixels == painted.pixels; }, 5000))
        << "the picture button was not painted again";
  }
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
