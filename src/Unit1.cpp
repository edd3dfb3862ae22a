/*
 * Builds the main window from its layout table and joins it to the repair jobs it starts. A click
 * on Fix hands a new thread the shared sink, through which the job reads the paths and adds log
 * lines on the window's thread, while its boxes open on its own. FormCreate makes the sink once
 * there is a window handle, and FormDestroy detaches it, waiting for replaces under way. Shared
 * ownership lets a job outlast the form.
 */
#include "src/Unit1.h"

#include <utility>
#include <vector>

#include "Version.h"
#include "platform/errors/Exceptions.h"
#include "platform/window/MessageBox.h"
#include "platform/window/OwnedBox.h"
#include "platform/window/WindowCall.h"
#include "src/Unit1Layout.h"
#include "src/res/Resources.h"

TForm1* Form1 = nullptr;

namespace {

// What the program does, what each field names, what Fix does, the licence, and where
// to read more: the About box, titled with the application title.
constexpr char kAboutNote[] = PALVORIN_TITLE
    "\n"
    "\n"
    "Repairs a downsampled Sofdec movie (.sfd)\n"
    "that no longer plays on the Dreamcast,\n"
    "made with an SFD multiplexer before 1.07.\n"
    "\n"
    "Original SFD: the movie before downsampling.\n"
    "Downsampled SFD: the same movie, downsampled.\n"
    "SFD Fixed (Target): the repaired movie to write.\n"
    "\n"
    "Fix replaces the target only with a finished\n"
    "repair. A wrong original, an error or closing\n"
    "the window leaves the target as it was.\n"
    "The target's folder must be writable, with\n"
    "room for the repaired movie beside the old one.\n"
    "\n"
    "Windows 7 or later. Free software, MIT licence.\n"
    "README.txt beside Palvorin.exe explains more.";

TEdit& PathEdit(TForm1& form, PathField field) {
  switch (field) {
    case PathField::Original:
      return form.Edit1;
    case PathField::Downsampled:
      return form.Edit2;
    case PathField::Target:
      break;
  }
  return form.Edit3;
}

}  // namespace

std::string FormSink::ReadPath(PathField field) {
  std::string text;
  // The lambda can use the local `text` because the call returns only after running it. With the
  // window gone it does not run, and the path stays empty.
  RunOnWindowThread(window_.load(), [&] { text = PathEdit(form_, field).Text(); });
  return text;
}

void FormSink::AppendLog(const std::string& line) {
  RunOnWindowThread(window_.load(), [&] { form_.Memo1.AppendLine(line); });
}

void FormSink::ShowWarning(const std::string& text) {
  MessageDlg(window_.load(), text, TMsgDlgType::mtWarning, mbOK);
}

bool FormSink::BeginReplace() {
  std::lock_guard<Mutex> lock(mutex_);
  // Checked and counted under one lock: either Detach finds this replace in the count and waits
  // for it, or detached_ is already set and the replace is refused. Only a true result is to be
  // matched by EndReplace.
  if (detached_) return false;
  ++replacing_;
  return true;
}

void FormSink::EndReplace() noexcept {
  std::lock_guard<Mutex> lock(mutex_);
  --replacing_;
  replaced_.NotifyAll();
}

void FormSink::Detach() noexcept {
  // Cleared before the wait, so that later requests do not send to a thread that may be blocked
  // here. A box shown from now on has a null owner and opens unowned.
  window_.store(nullptr);
  // A replace is a rename or two: the close waits that long, no longer.
  std::unique_lock<Mutex> lock(mutex_);
  detached_ = true;
  replaced_.Wait(lock, [this] { return replacing_ == 0; });
}

void FormSink::JobEnded(JobEnd, const JobFailure* failure) {
  if (failure != nullptr) ShowOwnedErrorBox(window_.load(), failure->error);
}

TForm1::TForm1()
    : TForm(Form1Layout::kWindow),
      OpenDialog1(Form1Layout::kOpenDialog1),
      SaveDialog1(Form1Layout::kSaveDialog1) {
  std::vector<Placement> placements;
  for (const Form1Layout::Row& row : Form1Layout::kComponents) {
    TWinControl& control = row.field(*this);
    if (row.onClick != nullptr) {
      const auto handler = row.onClick;
      control.OnClick = [this, handler] { (this->*handler)(); };
    }
    if (row.dropInto != nullptr) {
      TEdit& path = row.dropInto(*this);
      // The capture refers to the TEdit member, not to the local name, so it stays valid after the
      // constructor ends. Drops on one control can thus fill another's field.
      control.DropFilesInto([&path](const std::string& dropped) { path.SetPath(dropped); });
      if (&path == &control) path.PastePaths();
    }
    placements.push_back({&row.layout, &control});
  }
  for (TSpeedButton* button : {&SpeedButton1, &SpeedButton2, &SpeedButton3})
    button->SetGlyphs(
        {{100, IDB_FOLDER}, {125, IDB_FOLDER_125}, {150, IDB_FOLDER_150}, {200, IDB_FOLDER_200}});
  PlaceComponents(std::move(placements));
}

void TForm1::FormCreate() {
  sink_ = std::make_shared<FormSink>(*this, Handle());
}

void TForm1::FormDestroy() {
  // Jobs still running keep the sink; from here on it leaves the window alone.
  if (sink_) sink_->Detach();
}

void TForm1::SpeedButton1Click() {
  if (OpenDialog1.Execute(Handle())) Edit1.SetPath(OpenDialog1.FileName);
}

void TForm1::SpeedButton2Click() {
  if (OpenDialog1.Execute(Handle())) Edit2.SetPath(OpenDialog1.FileName);
}

void TForm1::Button1Click() {
  // Each click starts another job, even while one is running, so replacing_ can go above 1.
  TThread::Create<Extraer>(sink_);
}

void TForm1::SpeedButton3Click() {
  if (SaveDialog1.Execute(Handle())) Edit3.SetPath(SaveDialog1.FileName);
}

void TForm1::Button2Click() {
  ShowMessage(Handle(), kAboutNote);
}
