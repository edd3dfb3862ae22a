// The main window: three path fields with browse buttons, Fix and About, and the log
// pane. Its layout is the table in Unit1Layout.h.
//
// The names of this unit, the window and its components are the window's own, and
// stay as they are: the layout table, the control IDs (Unit1Ids.h) and the UI tests use
// them. What each one is:
//   Unit1               this unit: the main window
//   TForm1, Form1       the main window's class and its one object, the window titled
//                       "Palvorin v.<version> - Downsampled SFD Fixer"
//   Edit1               the original SFD's field: the movie before downsampling
//   Edit2               the downsampled SFD's field: the movie to repair
//   Edit3               the target's field, "SFD Fixed (Target)": the movie to write
//   Label1, 2, 3        the captions above Edit1, 2, 3
//   SpeedButton1, 2, 3  the folder buttons beside Edit1, 2, 3, which open a file dialog
//   OpenDialog1         the open dialog of SpeedButton1 and 2
//   SaveDialog1         the save dialog of SpeedButton3
//   Button1             Fix: starts a repair job on a thread of its own (Extraer)
//   Button2             About: the program's note
//   GroupBox1           the frame "Details of the process", around Memo1
//   Memo1               the log pane, where the jobs' lines appear
//   StatusBar1          the status bar along the bottom, always empty
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/threads/Lock.h"
#include "platform/window/Buttons.h"
#include "platform/window/Edits.h"
#include "platform/window/FileDialog.h"
#include "platform/window/Form.h"
#include "platform/window/Statics.h"
#include "src/Unit2.h"

class TForm1;

// The window's side of RepairSink. Jobs keep it after the window is gone; from then on
// it reads empty fields and drops log lines, touching nothing of the window.
class FormSink final : public RepairSink {
 public:
  FormSink(TForm1& form, HWND window) : form_(form), window_(window) {}

  // Carried out on the window's thread; the job waits for each.
  std::string ReadPath(PathField field) override;
  void AppendLog(const std::string& line) override;
  // On the job's own thread, so only that job waits for the box. The box is owned by
  // the window and stays above it; the window stays usable.
  void ShowWarning(const std::string& text) override;
  // The "Application Error" box for a failed job, owned by the window in the same way,
  // also on the job's own thread.
  void JobEnded(JobEnd end, const JobFailure* failure) override;

  // A replace under way holds the program's end until it is over; once the window is
  // going, no replace starts.
  bool BeginReplace() override;
  void EndReplace() noexcept override;

  // The window is going: later requests do nothing. Returns once no job is in the
  // middle of replacing its target, so that the program can end.
  void Detach() noexcept;

 private:
  // Used only on the window's thread, inside a request the window is serving.
  TForm1& form_;
  std::atomic<HWND> window_;
  Mutex mutex_;
  ConditionVariable replaced_;
  int replacing_ = 0;  // jobs between BeginReplace and EndReplace
  bool detached_ = false;
};

class TForm1 final : public TForm {
 public:
  TForm1();

  TButton Button1;
  TEdit Edit1;
  TEdit Edit2;
  TSpeedButton SpeedButton1;
  TSpeedButton SpeedButton2;
  TLabel Label1;
  TLabel Label2;
  TStatusBar StatusBar1;
  TGroupBox GroupBox1;
  TMemo Memo1;
  TOpenDialog OpenDialog1;
  TEdit Edit3;
  TSpeedButton SpeedButton3;
  TLabel Label3;
  TSaveDialog SaveDialog1;
  TButton Button2;

  void SpeedButton1Click();
  void SpeedButton2Click();
  void Button1Click();
  void SpeedButton3Click();
  void Button2Click();

 protected:
  void FormCreate() override;
  void FormDestroy() override;

 private:
  std::shared_ptr<FormSink> sink_;
};

extern TForm1* Form1;
