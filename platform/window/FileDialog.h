// File dialogs: the common Explorer-style dialogs. Each starts with the full path it
// returned last; choosing a file also makes its folder the current folder.
#pragma once

#include <windows.h>

#include <string>

#include "platform/window/Layout.h"

enum class FileDialogKind { Open, Save };

// Shows the dialog of `kind` owned by `owner`, starting at `fileName`. True when the
// user chose a file; `fileName` is then its full path, and unchanged otherwise.
bool RunFileDialog(FileDialogKind kind, const FileDialogLayout& layout, HWND owner,
                   std::string& fileName);

template <FileDialogKind kKind>
class TFileDialog {
 public:
  explicit TFileDialog(const FileDialogLayout& layout) : layout_(layout) {}
  TFileDialog(const TFileDialog&) = delete;
  TFileDialog& operator=(const TFileDialog&) = delete;

  // The full path chosen last; a cancelled run leaves it as it was.
  std::string FileName;
  // Shows the dialog owned by `owner`; true when the user chose a file.
  bool Execute(HWND owner) { return RunFileDialog(kKind, layout_, owner, FileName); }

 private:
  const FileDialogLayout& layout_;
};

using TOpenDialog = TFileDialog<FileDialogKind::Open>;
using TSaveDialog = TFileDialog<FileDialogKind::Save>;
