// Pixels from the screen: captures, the icon a box shows, and PNG files.
#include "ui/Driver.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/system/Utf_win.h"

// The PNG writer's code lives in this one file; screenshots go to memory, then a file.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

// A 32-bit top-down bitmap selected into a memory DC, with its pixels at hand.
class PixelCanvas {
 public:
  PixelCanvas(HDC compatibleWith, int width, int height)
      : width_(width), height_(height), dc_(compatibleWith) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory; a positive one would turn the picture
    // upside down. At 32 bits a pixel the rows need no padding, so the bits can be read as one
    // flat array.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_.Reset(CreateDIBSection(dc_.Get(), &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
    if (dc_.Get() == nullptr || !bitmap_) throw std::runtime_error("cannot make a bitmap");
    // The selection can be made only once the bitmap exists, which is why it sits in an optional
    // and is filled last.
    selected_.emplace(dc_.Get(), bitmap_.Get());
  }

  HDC Dc() const noexcept { return dc_.Get(); }
  // 0x00RRGGBB, row by row from the top.
  std::vector<uint32_t> Pixels() const {
    // GDI may hold drawing calls back in a batch; without the flush the memory could be read
    // before a BitBlt or DrawIconEx has reached it.
    GdiFlush();
    const auto* first = static_cast<const uint32_t*>(bits_);
    std::vector<uint32_t> pixels(first, first + static_cast<size_t>(width_) * height_);
    // The top byte of a BI_RGB pixel carries no colour and may hold anything. Clearing it lets
    // callers compare pixels with ==: 0xFF123456 becomes 0x00123456.
    for (auto& pixel : pixels) pixel &= 0xFFFFFF;
    return pixels;
  }
  void Fill(uint32_t rgb) {
    auto* first = static_cast<uint32_t*>(bits_);
    GdiFlush();
    std::fill(first, first + static_cast<size_t>(width_) * height_, rgb);
  }

 private:
  int width_, height_;
  // Declared in the order they are made; the selection goes first, the DC last.
  MemoryDc dc_;
  Bitmap bitmap_;
  std::optional<SelectedObject> selected_;
  void* bits_ = nullptr;
};

// 8-bit RGB rows from the 0x00RRGGBB pixels of a capture, in stb's PNG writer.
std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& pixels, int width, int height) {
  std::vector<uint8_t> rgb;
  rgb.reserve(pixels.size() * 3);
  for (const uint32_t pixel : pixels) {
    // Red, green, blue is the byte order the PNG writer expects: 0x00102030 gives 0x10, 0x20,
    // 0x30.
    rgb.push_back(static_cast<uint8_t>(pixel >> 16));
    rgb.push_back(static_cast<uint8_t>(pixel >> 8));
    rgb.push_back(static_cast<uint8_t>(pixel));
  }
  int size = 0;
  unsigned char* png = stbi_write_png_to_mem(rgb.data(), width * 3, width, height, 3, &size);
  if (png == nullptr) return {};
  std::vector<uint8_t> encoded(png, png + size);
  // The buffer belongs to stb's allocator, so it is copied into the vector and then released with
  // stb's own macro.
  STBIW_FREE(png);
  return encoded;
}

}  // namespace

std::vector<uint32_t> CaptureScreenPixels(const RECT& rect) {
  const WindowDc screen(nullptr);
  PixelCanvas canvas(screen.Get(), rect.right - rect.left, rect.bottom - rect.top);
  // CAPTUREBLT takes in layered windows lying over the area as well, so the capture matches what
  // is seen.
  BitBlt(canvas.Dc(), 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen.Get(), rect.left,
         rect.top, SRCCOPY | CAPTUREBLT);
  return canvas.Pixels();
}

LPCWSTR ShownIcon(HWND box) {
  HWND icon = GetDlgItem(box, 1088);  // the message box's icon
  if (icon == nullptr || !IsWindowVisible(icon)) return nullptr;
  RECT rect{};
  GetWindowRect(icon, &rect);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // An empty rectangle would leave no pixels, and shown[0] below needs at least one.
  if (width <= 0 || height <= 0) return nullptr;
  const std::vector<uint32_t> shown = CaptureScreenPixels(rect);

  const WindowDc screen(nullptr);
  LPCWSTR best = nullptr;
  size_t bestMatches = 0;
  for (LPCWSTR candidate : {IDI_WARNING, IDI_ERROR, IDI_INFORMATION, IDI_QUESTION}) {
    // Each stock icon is drawn at the shown size on a fresh canvas and compared pixel by pixel
    // with the capture, so both vectors must have the same length. That holds because both come
    // from width and height.
    PixelCanvas canvas(screen.Get(), width, height);
    canvas.Fill(shown[0]);  // the corner is the box's background: icons are round there
    DrawIconEx(canvas.Dc(), 0, 0, LoadIconW(nullptr, candidate), 0, 0, 0, nullptr, DI_NORMAL);
    const std::vector<uint32_t> drawn = canvas.Pixels();
    const auto matches = static_cast<size_t>(
        std::inner_product(drawn.begin(), drawn.end(), shown.begin(), size_t{0}, std::plus<>(),
                           [](uint32_t x, uint32_t y) { return x == y ? size_t{1} : size_t{0}; }));
    // On a tie the earlier candidate stays.
    if (matches > bestMatches) {
      bestMatches = matches;
      best = candidate;
    }
  }
  // At least nine tenths of the pixels must agree, worked out in whole numbers. A 32 by 32 icon
  // has 1024 pixels, so 922 matches pass (9220 against 9216) and 921 do not.
  return bestMatches * 10 >= shown.size() * 9 ? best : nullptr;
}

std::vector<std::pair<int, int>> Bands(const std::vector<uint32_t>& pixels, int width,
                                       uint32_t background, int minHeight) {
  std::vector<std::pair<int, int>> bands;
  int run = 0;
  const int height = static_cast<int>(pixels.size()) / width;
  // The loop runs one row past the end; that row counts as empty and closes a band that reaches
  // the bottom. With rows 3 to 9 filled, run is 7 at y = 10 and the band is (3, 10). With a
  // minHeight of 5, a run of 4 rows is dropped.
  for (int y = 0; y <= height; ++y) {
    const bool filled =
        y < height && std::any_of(pixels.begin() + y * width, pixels.begin() + (y + 1) * width,
                                  [&](uint32_t pixel) { return pixel != background; });
    if (filled) {
      ++run;
      continue;
    }
    if (run >= minHeight) bands.emplace_back(y - run, y);
    run = 0;
  }
  return bands;
}

void SaveScreenPng(const RECT& rect, const std::wstring& path) {
  const std::vector<uint8_t> png =
      EncodePng(CaptureScreenPixels(rect), rect.right - rect.left, rect.bottom - rect.top);
  const std::filesystem::path file(path);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // A file that could not be opened leaves the stream failed too, so this one test also covers the
  // opening.
  if (!out) throw std::runtime_error("cannot write " + Narrow(path));
}
