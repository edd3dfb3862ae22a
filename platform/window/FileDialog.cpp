// The open and save dialogs.
#include "platform/window/FileDialog.h"

// After windows.h, which they need.
#include <cderr.h>
#include <commdlg.h>

#include <algorithm>

#include "platform/system/Utf_win.h"
#include "platform/window/Window.h"

namespace {

// Room for long paths in the file dialogs.
constexpr DWORD kPathBufferLength = 32768;

// Pairs of description and mask, each ended by a null; c_str() adds the last one.
std::wstring Filter(const FileDialogLayout& layout) {
  std::wstring filter = Widen(layout.filterName);
  filter += L'\0';
  filter += Widen(layout.filterMask);
  filter += L'\0';
  return filter;
}

// The dialog wants the extension without its dot.
std::wstring DefaultExtension(const FileDialogLayout& layout) {
  std::string extension = layout.defaultExt;
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  return Widen(extension);
}

// The folder of the file chosen last in any of this program's dialogs; the window
// thread alone runs them. Empty until a file is chosen.
std::wstring& LastFolder() {
  static std::wstring folder;
  return folder;
}

bool Show(FileDialogKind kind, OPENFILENAMEW& request) {
  // The dialog holds its owner, the form, until it closes.
  const FormHold hold(request.hwndOwner);
  const BOOL chosen =
      kind == FileDialogKind::Open ? GetOpenFileNameW(&request) : GetSaveFileNameW(&request);
  return chosen != 0;
}

}  // namespace

bool RunFileDialog(FileDialogKind kind, const FileDialogLayout& layout, HWND owner,
                   std::string& fileName) {
  const std::wstring filter = Filter(layout);
  const std::wstring defaultExt = DefaultExtension(layout);
  std::wstring buffer(kPathBufferLength, L'\0');
  const std::wstring start = Widen(fileName);
  start.copy(buffer.data(), std::min<size_t>(start.size(), buffer.size() - 1));

  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.lpstrFilter = filter.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = buffer.data();
  request.nMaxFile = kPathBufferLength;
  request.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
  // A dialog without a folder of its own starts where this window chose a file last,
  // where a bare name in a field is found too; the system's own choice, the folder
  // that any run of this program chose last, is kept for the first dialog of a run.
  if (!LastFolder().empty()) request.lpstrInitialDir = LastFolder().c_str();
  request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;

  bool chosen = Show(kind, request);
  if (!chosen && buffer[0] != L'\0' && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    // A start name the dialog refuses would keep it from opening at all.
    std::fill(buffer.begin(), buffer.end(), L'\0');
    chosen = Show(kind, request);
  }
  if (!chosen) return false;

  const std::wstring path(buffer.c_str());
  fileName = Narrow(path);
  // The chosen file's folder is where relative paths in the fields are found.
  if (request.nFileOffset > 0 && request.nFileOffset <= path.size()) {
    LastFolder() = path.substr(0, request.nFileOffset);
    SetCurrentDirectoryW(LastFolder().c_str());
  }
  return true;
}
