// The open and save dialogs.
#include "platform/win32/FileDialog.h"

// After windows.h, which it needs.
#include <cderr.h>

#include <algorithm>

#include "platform/win32/Utf.h"

namespace {

// Room for long paths in the file dialogs.
constexpr DWORD kPathBufferLength = 32768;

}  // namespace

TFileDialog::TFileDialog(const FileDialogLayout& layout) {
  // Pairs of description and mask, each ended by a null; c_str() adds the last one.
  filter_ = Widen(layout.filterName);
  filter_ += L'\0';
  filter_ += Widen(layout.filterMask);
  filter_ += L'\0';
  std::string extension = layout.defaultExt;
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  defaultExt_ = Widen(extension);
}

bool TFileDialog::Execute(HWND owner) {
  std::wstring buffer(kPathBufferLength, L'\0');
  const std::wstring start = Widen(FileName);
  start.copy(buffer.data(), std::min<size_t>(start.size(), buffer.size() - 1));

  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.lpstrFilter = filter_.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = buffer.data();
  request.nMaxFile = kPathBufferLength;
  request.lpstrDefExt = defaultExt_.empty() ? nullptr : defaultExt_.c_str();
  request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;

  bool chosen = Run(request);
  if (!chosen && buffer[0] != L'\0' && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    // A start name the dialog refuses would keep it from opening at all.
    buffer.assign(kPathBufferLength, L'\0');
    chosen = Run(request);
  }
  if (!chosen) return false;

  const std::wstring path(buffer.c_str());
  FileName = Narrow(path);
  // The chosen file's folder is where relative paths in the fields are found.
  if (request.nFileOffset > 0 && request.nFileOffset <= path.size())
    SetCurrentDirectoryW(path.substr(0, request.nFileOffset).c_str());
  return true;
}

bool TOpenDialog::Run(OPENFILENAMEW& request) {
  return GetOpenFileNameW(&request) != 0;
}

bool TSaveDialog::Run(OPENFILENAMEW& request) {
  return GetSaveFileNameW(&request) != 0;
}
