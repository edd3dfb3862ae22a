// The clipboard, and menus read from the screen.
#include "ui/Driver.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/Utf_win.h"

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

// A system colour as the screen's pixels show it, 0x00RRGGBB.
uint32_t PixelOf(int systemColour) {
  const COLORREF colour = GetSysColor(systemColour);
  return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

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

std::vector<std::pair<int, int>> MenuEntries(HWND menu, RECT* shown) {
  const uint32_t background = PixelOf(COLOR_MENU);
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

std::vector<bool> OfferedEntries(const MenuView& menu) {
  const uint32_t text = PixelOf(COLOR_MENUTEXT), lit = PixelOf(COLOR_HIGHLIGHT),
                 litText = PixelOf(COLOR_HIGHLIGHTTEXT);
  const RECT& shown = menu.shown;
  const std::vector<uint32_t> pixels = CaptureScreenPixels(shown);
  const int width = shown.right - shown.left;
  std::vector<bool> offered;
  for (const auto& [top, bottom] : menu.entries) {
    const auto first = pixels.begin() + (top - shown.top) * width;
    const auto last = pixels.begin() + (bottom - shown.top) * width;
    const auto shows = [&](uint32_t colour) { return std::find(first, last, colour) != last; };
    // A greyed entry is etched in white beside its grey: white counts only when lit.
    offered.push_back(shows(text) || (shows(lit) && shows(litText)));
  }
  return offered;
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

bool Palvorin::Choose(const MenuView& menu, size_t entry) {
  const uint32_t highlight = PixelOf(COLOR_HIGHLIGHT);
  const POINT at = menu.At(entry);
  // A strip across the entry, near its left edge where no text is drawn.
  const RECT strip{menu.shown.left, at.y, menu.shown.left + 4, at.y + 1};
  const auto lit = [&] {
    const std::vector<uint32_t> pixels = CaptureScreenPixels(strip);
    return std::count(pixels.begin(), pixels.end(), highlight) > 0;
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Under Wine a click that arrives with the pointer's first move onto a menu can be
    // lost: the pointer goes there first, and a nudge follows if the menu did not see
    // it arrive.
    SetCursorPos(at.x, at.y);
    if (!WaitUntil(lit, 2000)) {
      SetCursorPos(at.x + 1, at.y);
      WaitUntil(lit, 2000);
    }
    ClickAt(at);
    if (WaitUntil([&] { return MenuPopup(processId_) == nullptr; }, 3000)) return true;
  }
  return false;
}

std::string Palvorin::MenuState(const MenuView& menu, size_t entry) const {
  std::string state = "offered:";
  for (const bool offered : OfferedEntries(menu)) state += offered ? " yes" : " no";
  POINT cursor{};
  GetCursorPos(&cursor);
  const POINT at = menu.At(entry);
  state += "; entry at " + std::to_string(at.x) + "," + std::to_string(at.y) + ", pointer at " +
           std::to_string(cursor.x) + "," + std::to_string(cursor.y) + " over a " +
           Narrow(ClassOf(WindowFromPoint(cursor)));
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (GetGUIThreadInfo(windowThread_, &info)) {
    state += "; capture " + Narrow(ClassOf(info.hwndCapture)) + ", menu owner " +
             Narrow(ClassOf(info.hwndMenuOwner)) + ", flags " + std::to_string(info.flags);
  }
  return state;
}

void Palvorin::LeaveMenus() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    WaitUntil([&] { return MenuPopup(processId_) == nullptr; }, 2000);
    if (!InMenuMode()) return;
    PressKeys({VK_ESCAPE});
    WaitUntil([&] { return !InMenuMode(); }, 2000);
  }
}
