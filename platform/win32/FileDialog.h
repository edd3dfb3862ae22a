// File dialogs: the common Explorer-style dialogs. Each starts with the full path it
// returned last; choosing a file also makes its folder the current folder.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commdlg.h>

#include <string>

#include "platform/Layout.h"

class TFileDialog {
 public:
  explicit TFileDialog(const FileDialogLayout& layout);
  TFileDialog(const TFileDialog&) = delete;
  TFileDialog& operator=(const TFileDialog&) = delete;
  virtual ~TFileDialog() = default;

  // The full path chosen last; a cancelled run leaves it as it was.
  std::string FileName;
  // Shows the dialog owned by `owner`; true when the user chose a file.
  bool Execute(HWND owner);

 protected:
  virtual bool Run(OPENFILENAMEW& request) = 0;

 private:
  std::wstring filter_;
  std::wstring defaultExt_;
};

class TOpenDialog final : public TFileDialog {
 public:
  using TFileDialog::TFileDialog;

 protected:
  bool Run(OPENFILENAMEW& request) override;
};

class TSaveDialog final : public TFileDialog {
 public:
  using TFileDialog::TFileDialog;

 protected:
  bool Run(OPENFILENAMEW& request) override;
};
