// Input as a user gives it: keys, clicks, typed text and selections.
#include "ui/Driver.h"

// After windows.h, which it needs.
#include <shlobj.h>

#include <cstring>

#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

// Gives input in two ways. PressKeys and ClickAt feed the system's own input stream, so their
// events go to whatever has the foreground or lies under the pointer, and the right window must be
// there beforehand. The Palvorin methods address a control by its ID instead: sent messages wait
// up to ten seconds for the handler, while posted ones return at once and leave the caller to wait
// for the effect. DropFiles also posts, after placing its data in the other process.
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
  // All events go in one call, so that no other input can slip in between the presses and
  // releases.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void ClickAt(POINT screen, bool right) {
  // The button events carry no position of their own and act where the pointer is, so it is moved
  // first.
  SetCursorPos(screen.x, screen.y);
  INPUT inputs[2]{};
  for (INPUT& input : inputs) input.type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  SendInput(static_cast<UINT>(std::size(inputs)), inputs, sizeof(INPUT));
}

void Palvorin::FocusOn(int id) {
  HWND control = Item(id);
  // TRUE says that wParam is the handle of the control to focus, not a direction to step in.
  SendMessageTimeoutW(main_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE, SMTO_NORMAL,
                      10000, nullptr);
  WaitUntil([&] { return Focus() == control; }, 5000);
}

std::pair<DWORD, DWORD> Palvorin::Selection(int id) const {
  DWORD_PTR both = 0;
  SendMessageTimeoutW(Item(id), EM_GETSEL, 0, 0, SMTO_NORMAL, 10000, &both);
  // The answer packs both ends into 16 bits each: a selection from 3 to 7 arrives as 0x00070003.
  // Positions above 65535 do not fit.
  return {LOWORD(both), HIWORD(both)};
}

void Palvorin::Select(int id, int start, int end) {
  SendMessageTimeoutW(Item(id), EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end),
                      SMTO_NORMAL, 10000, nullptr);
}

void Palvorin::Type(int id, const std::wstring& text) {
  HWND field = Item(id);
  const std::wstring before = TextOf(field);
  // Equal start and end put the caret behind the existing text, so the new characters are
  // appended.
  SendMessageTimeoutW(field, EM_SETSEL, before.size(), before.size(), SMTO_NORMAL, 10000, nullptr);
  for (const wchar_t c : text) PostMessageW(field, WM_CHAR, c, 1);
  // The characters are handled after they are posted, so the field is polled. If it refuses or
  // changes one, the wait runs to its full default time and Type still returns.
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

bool DropFiles(const Palvorin& app, HWND target, const std::vector<std::wstring>& paths) {
  std::vector<uint8_t> block(sizeof(DROPFILES));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.pt = {5, 5};
  header.fWide = TRUE;
  std::memcpy(block.data(), &header, sizeof header);
  std::wstring names;
  for (const std::wstring& path : paths) names += path + L'\0';
  // Each path ends with a null and a further one ends the list: the paths a and b become a, null,
  // b, null, null.
  names += L'\0';
  const auto* bytes = reinterpret_cast<const uint8_t*>(names.data());
  block.insert(block.end(), bytes, bytes + names.size() * sizeof(wchar_t));

  const KernelHandle process(
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, app.ProcessId()));
  if (process.Get() == nullptr) return false;
  void* remote = VirtualAllocEx(process.Get(), nullptr, block.size(), MEM_COMMIT | MEM_RESERVE,
                                PAGE_READWRITE);
  if (remote == nullptr ||
      !WriteProcessMemory(process.Get(), remote, block.data(), block.size(), nullptr))
    return false;
  // True means that the message was queued, not that the drop has been handled.
  return PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0) != 0;
}
