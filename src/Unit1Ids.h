// The control IDs of the main window's components: the window's layout table uses
// them, and so does anything that finds a component from outside (the UI tests).
#pragma once

namespace Form1Layout {

enum : int {
  kButton1 = 101,
  kButton2 = 102,
  kEdit1 = 111,
  kEdit2 = 112,
  kEdit3 = 113,
  kSpeedButton1 = 121,
  kSpeedButton2 = 122,
  kSpeedButton3 = 123,
  kLabel1 = 131,
  kLabel2 = 132,
  kLabel3 = 133,
  kGroupBox1 = 141,
  kMemo1 = 142,
  kStatusBar1 = 151,
};

}  // namespace Form1Layout
