#include "ui/Driver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/TestFiles.h"
#include "platform/win32/Utf.h"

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
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_.Reset(CreateDIBSection(dc_.Get(), &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
    if (dc_.Get() == nullptr || !bitmap_) throw std::runtime_error("cannot make a bitmap");
    selected_.emplace(dc_.Get(), bitmap_.Get());
  }

  HDC Dc() const noexcept { return dc_.Get(); }
  // 0x00RRGGBB, row by row from the top.
  std::vector<uint32_t> Pixels() const {
    GdiFlush();
    const auto* first = static_cast<const uint32_t*>(bits_);
    std::vector<uint32_t> pixels(first, first + static_cast<size_t>(width_) * height_);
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

struct WindowSearch {
  DWORD processId;
  std::wstring className;
  bool hiddenToo;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<WindowSearch*>(param);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId == search.processId && (search.hiddenToo || IsWindowVisible(window)) &&
      ClassOf(window) == search.className)
    search.found.push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectChildren(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(parent, CollectChildren, reinterpret_cast<LPARAM>(&children));
  return children;
}

// 8-bit RGB rows from the 0x00RRGGBB pixels of a capture, in stb's PNG writer.
std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& pixels, int width, int height) {
  std::vector<uint8_t> rgb;
  rgb.reserve(pixels.size() * 3);
  for (const uint32_t pixel : pixels) {
    rgb.push_back(static_cast<uint8_t>(pixel >> 16));
    rgb.push_back(static_cast<uint8_t>(pixel >> 8));
    rgb.push_back(static_cast<uint8_t>(pixel));
  }
  int size = 0;
  unsigned char* png = stbi_write_png_to_mem(rgb.data(), width * 3, width, height, 3, &size);
  if (png == nullptr) return {};
  std::vector<uint8_t> encoded(png, png + size);
  STBIW_FREE(png);
  return encoded;
}

}  // namespace

std::vector<HWND> TopLevelWindows(DWORD processId, const std::wstring& className, bool hiddenToo) {
  WindowSearch search{processId, className, hiddenToo, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<uint32_t> CaptureScreenPixels(const RECT& rect) {
  const WindowDc screen(nullptr);
  PixelCanvas canvas(screen.Get(), rect.right - rect.left, rect.bottom - rect.top);
  BitBlt(canvas.Dc(), 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen.Get(), rect.left,
         rect.top, SRCCOPY | CAPTUREBLT);
  return canvas.Pixels();
}

std::wstring PalvorinExe() {
  return WindowsPath(PALVORIN_EXE);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10000, &length))
    return L"<no answer>";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_NORMAL, 10000, &copied))
    return L"<no answer>";
  text.resize(std::min<size_t>(copied, length));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256];
  const int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return std::wstring(name, length > 0 ? length : 0);
}

RECT RectInParent(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

SIZE ClientSize(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

BoxView Describe(HWND box) {
  BoxView view;
  view.window = box;
  view.caption = TextOf(box);
  if (HWND message = GetDlgItem(box, 0xFFFF)) view.text = TextOf(message);
  for (HWND child : Descendants(box)) {
    if (GetParent(child) != box || ClassOf(child) != L"Button" || !IsWindowVisible(child)) continue;
    const LONG type = GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) view.buttons.push_back(TextOf(child));
  }
  view.owner = GetWindow(box, GW_OWNER);
  view.thread = GetWindowThreadProcessId(box, nullptr);
  return view;
}

void PressButton(HWND box, int id) {
  // Posted: a button that opens a further box must not block the driver.
  PostMessageW(GetDlgItem(box, id), BM_CLICK, 0, 0);
}

LPCWSTR ShownIcon(HWND box) {
  HWND icon = GetDlgItem(box, 1088);  // the message box's icon
  if (icon == nullptr || !IsWindowVisible(icon)) return nullptr;
  RECT rect{};
  GetWindowRect(icon, &rect);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return nullptr;
  const std::vector<uint32_t> shown = CaptureScreenPixels(rect);

  const WindowDc screen(nullptr);
  LPCWSTR best = nullptr;
  size_t bestMatches = 0;
  for (LPCWSTR candidate : {IDI_WARNING, IDI_ERROR, IDI_INFORMATION, IDI_QUESTION}) {
    PixelCanvas canvas(screen.Get(), width, height);
    canvas.Fill(shown[0]);  // the corner is the box's background: icons are round there
    DrawIconEx(canvas.Dc(), 0, 0, LoadIconW(nullptr, candidate), 0, 0, 0, nullptr, DI_NORMAL);
    const std::vector<uint32_t> drawn = canvas.Pixels();
    const auto matches = static_cast<size_t>(
        std::inner_product(drawn.begin(), drawn.end(), shown.begin(), size_t{0}, std::plus<>(),
                           [](uint32_t x, uint32_t y) { return x == y ? size_t{1} : size_t{0}; }));
    if (matches > bestMatches) {
      bestMatches = matches;
      best = candidate;
    }
  }
  return bestMatches * 10 >= shown.size() * 9 ? best : nullptr;
}

void PressKeys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  auto add = [&inputs](WORD key, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  for (const WORD key : keys) add(key, 0);
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) add(*key, KEYEVENTF_KEYUP);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void ClickAt(POINT screen, bool right) {
  SetCursorPos(screen.x, screen.y);
  INPUT inputs[2]{};
  for (INPUT& input : inputs) input.type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  SendInput(static_cast<UINT>(std::size(inputs)), inputs, sizeof(INPUT));
}

namespace {

// The clipboard, opened for as long as the object lives. Another program may hold it
// for a moment: opening is retried.
class OpenClipboardScope {
 public:
  OpenClipboardScope() {
    if (!WaitUntil([] { return OpenClipboard(nullptr) != 0; }, 5000))
      throw std::runtime_error("cannot open the clipboard");
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  ~OpenClipboardScope() { CloseClipboard(); }
};

}  // namespace

std::wstring ClipboardText() {
  const OpenClipboardScope open;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return L"";
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  std::wstring copy = text != nullptr ? text : L"";
  GlobalUnlock(data);
  return copy;
}

void SetClipboardText(const std::wstring& text) {
  const OpenClipboardScope open;
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) throw std::runtime_error("cannot allocate clipboard memory");
  std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
  GlobalUnlock(memory);
  // The clipboard owns the memory once it takes it.
  if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
    GlobalFree(memory);
    throw std::runtime_error("cannot set the clipboard");
  }
}

HWND MenuPopup(DWORD processId) {
  for (HWND menu : TopLevelWindows(processId, L"#32768")) return menu;
  return nullptr;
}

std::vector<std::pair<int, int>> Bands(const std::vector<uint32_t>& pixels, int width,
                                       uint32_t background, int minHeight) {
  std::vector<std::pair<int, int>> bands;
  int run = 0;
  const int height = static_cast<int>(pixels.size()) / width;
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

std::vector<std::pair<int, int>> MenuEntries(HWND menu, RECT* shown) {
  const COLORREF colour = GetSysColor(COLOR_MENU);
  const uint32_t background =
      (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
  RECT client{};
  GetClientRect(menu, &client);
  MapWindowPoints(menu, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
  InflateRect(&client, -2, -2);
  if (shown != nullptr) *shown = client;
  // Painted once most of it shows the menu's colour, it shows some text, and it stays
  // the same for a tenth of a second.
  const int width = client.right - client.left;
  std::vector<uint32_t> pixels, before;
  std::vector<std::pair<int, int>> bands;
  const bool painted = WaitUntil(
      [&] {
        before = std::exchange(pixels, CaptureScreenPixels(client));
        Sleep(100);  // so that the next capture comes a tenth of a second later
        if (pixels != before) return false;
        bands = Bands(pixels, width, background, 5);
        return !bands.empty() && 2 * std::count(pixels.begin(), pixels.end(), background) >
                                     static_cast<long>(pixels.size());
      },
      3000);
  if (!painted) return {};
  for (auto& band : bands) {
    band.first += client.top;
    band.second += client.top;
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
  if (!out) throw std::runtime_error("cannot write " + Narrow(path));
}

Palvorin::Palvorin(const std::wstring& workingDir) {
  // Positions in real pixels, as the DPI-aware program has them.
  SetProcessDPIAware();
  const std::wstring exe = PalvorinExe();
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &info))
    throw std::runtime_error("cannot start " + Narrow(exe) + ": " + std::to_string(GetLastError()));
  process_.Reset(info.hProcess);
  thread_.Reset(info.hThread);
  processId_ = info.dwProcessId;
  WaitForInputIdle(process_.Get(), 20000);
  // A bound for a machine under heavy load; a start takes well under a second.
  WaitUntil(
      [this] {
        const auto windows = TopLevelWindows(processId_, L"TForm1");
        if (!windows.empty()) main_ = windows.front();
        return main_ != nullptr || !Running();
      },
      60000);
  if (main_ == nullptr) {
    // What the program showed instead, so that a failed start says why.
    std::string shown;
    for (HWND box : Boxes()) {
      const BoxView view = Describe(box);
      shown += "; it shows \"" + Narrow(view.caption) + "\": " + Narrow(view.text);
    }
    const bool ranAway = !Running();
    TerminateProcess(process_.Get(), 99);
    WaitForSingleObject(process_.Get(), 10000);
    DWORD code = 0;
    GetExitCodeProcess(process_.Get(), &code);
    ended_ = true;
    char status[32];
    std::snprintf(status, sizeof status, "%lu (0x%08lX)", code, code);
    throw std::runtime_error((ranAway ? "Palvorin.exe ended with status " + std::string(status) +
                                            " before it showed its TForm1 window"
                                      : std::string("Palvorin.exe showed no TForm1 window")) +
                             shown);
  }
  windowThread_ = GetWindowThreadProcessId(main_, nullptr);
}

Palvorin::~Palvorin() {
  if (!Running()) return;
  DismissAllBoxes();
  if (Close(10000) == -1 && Running()) {
    TerminateProcess(process_.Get(), 99);
    WaitForSingleObject(process_.Get(), 10000);
  }
}

HWND Palvorin::Item(int id) const {
  for (HWND child : Descendants(main_))
    if (GetDlgCtrlID(child) == id) return child;
  return nullptr;
}

HWND Palvorin::Focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(windowThread_, &info) ? info.hwndFocus : nullptr;
}

bool Palvorin::InMenuMode() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(windowThread_, &info) &&
         (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE));
}

MenuView Palvorin::OpenMenu(const std::function<void()>& open) {
  MenuView menu;
  // Right after Wine makes its desktop anew, the first menu can stay unpainted: it is
  // closed and opened again then.
  for (int attempt = 0; attempt < 3 && menu.entries.empty(); ++attempt) {
    if (attempt > 0) {
      PressKeys({VK_ESCAPE});
      LeaveMenus();
    }
    open();
    if (!WaitUntil([&] { return (menu.window = MenuPopup(processId_)) != nullptr; }, 5000))
      return {};
    menu.entries = MenuEntries(menu.window, &menu.shown);
  }
  return menu;
}

void Palvorin::LeaveMenus() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    WaitUntil([&] { return MenuPopup(processId_) == nullptr; }, 2000);
    if (!InMenuMode()) return;
    PressKeys({VK_ESCAPE});
    WaitUntil([&] { return !InMenuMode(); }, 2000);
  }
}

void Palvorin::FocusOn(int id) {
  HWND control = Item(id);
  SendMessageTimeoutW(main_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE, SMTO_NORMAL,
                      10000, nullptr);
  WaitUntil([&] { return Focus() == control; }, 5000);
}

std::pair<DWORD, DWORD> Palvorin::Selection(int id) const {
  DWORD_PTR both = 0;
  SendMessageTimeoutW(Item(id), EM_GETSEL, 0, 0, SMTO_NORMAL, 10000, &both);
  return {LOWORD(both), HIWORD(both)};
}

void Palvorin::Select(int id, int start, int end) {
  SendMessageTimeoutW(Item(id), EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end),
                      SMTO_NORMAL, 10000, nullptr);
}

HWND Palvorin::ApplicationWindow() const {
  HWND owner = GetWindow(main_, GW_OWNER);
  return owner != nullptr && ClassOf(owner) == L"TApplication" ? owner : nullptr;
}

void Palvorin::Type(int id, const std::wstring& text) {
  HWND field = Item(id);
  const std::wstring before = TextOf(field);
  SendMessageTimeoutW(field, EM_SETSEL, before.size(), before.size(), SMTO_NORMAL, 10000, nullptr);
  for (const wchar_t c : text) PostMessageW(field, WM_CHAR, c, 1);
  WaitUntil([&] { return TextOf(field) == before + text; });
}

void Palvorin::SetText(int id, const std::wstring& text) {
  SendMessageTimeoutW(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL,
                      10000, nullptr);
}

void Palvorin::Click(int id) {
  SendMessageTimeoutW(Item(id), BM_CLICK, 0, 0, SMTO_NORMAL, 10000, nullptr);
}

void Palvorin::StartJob() {
  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(kButton1, BN_CLICKED),
               reinterpret_cast<LPARAM>(Item(kButton1)));
}

void Palvorin::PostClick(int id) {
  PostMessageW(Item(id), BM_CLICK, 0, 0);
}

void Palvorin::ClickPicture(int id) {
  HWND button = Item(id);
  const SIZE size = ClientSize(button);
  const LPARAM centre = MAKELPARAM(size.cx / 2, size.cy / 2);
  PostMessageW(button, WM_MOUSEMOVE, 0, centre);
  PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, centre);
  PostMessageW(button, WM_LBUTTONUP, 0, centre);
}

std::vector<HWND> Palvorin::Boxes() const {
  return TopLevelWindows(processId_, L"#32770");
}

HWND Palvorin::WaitForBox(const std::function<bool(const BoxView&)>& match, int timeoutMs) const {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND box : Boxes())
          if (match(Describe(box))) found = box;
        return found != nullptr;
      },
      timeoutMs);
  return found;
}

HWND Palvorin::WaitForBoxCaption(const std::wstring& caption, int timeoutMs) const {
  return WaitForBox([&](const BoxView& box) { return box.caption == caption; }, timeoutMs);
}

void Palvorin::DismissAllBoxes() {
  WaitUntil(
      [this] {
        const auto boxes = Boxes();
        for (HWND box : boxes) {
          HWND cancel = GetDlgItem(box, IDCANCEL);
          PressButton(box, cancel != nullptr && IsWindowVisible(cancel) ? IDCANCEL : IDOK);
        }
        return boxes.empty();
      },
      10000);
}

void Palvorin::BringToFront() {
  WaitUntil([this] {
    SetForegroundWindow(main_);
    return GetForegroundWindow() == main_;
  });
}

int Palvorin::Close(int timeoutMs) {
  PostMessageW(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
  return WaitForExit(timeoutMs);
}

int Palvorin::WaitForExit(int timeoutMs) {
  if (WaitForSingleObject(process_.Get(), static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
    return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_.Get(), &code);
  ended_ = true;
  return static_cast<int>(code);
}

bool Palvorin::Running() const {
  return !ended_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}
