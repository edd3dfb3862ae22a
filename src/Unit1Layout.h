// The main window's layout as data: the window, its components and its two file
// dialogs. Sizes are pixels at 96 DPI for a text height of 13; the window scales them
// when it is created.
#pragma once

#include "Version.h"
#include "platform/window/Layout.h"
#include "src/Unit1.h"
#include "src/Unit1Ids.h"

namespace Form1Layout {

inline constexpr FormLayout kWindow{
    "TForm1",              // window class
    PALVORIN_DESCRIPTION,  // caption: "Palvorin v.<version> - Downsampled SFD Fixer"
    460,                   // client width
    322,                   // client height
    "MS Sans Serif",       // font, 8 point
    -11,                   // font height
    kButton1,              // focused at start
};

using K = ControlKind;

inline constexpr char kLogCaption[] = "Details of the process";

// One row per component: the field it is, its layout, its click handler, and for the
// three rows of paths (label, field, browse button) the path field that a file dropped
// on it fills.
struct Row {
  TWinControl& (*field)(TForm1& form);
  ComponentLayout layout;
  void (TForm1::*onClick)();
  TEdit& (*dropInto)(TForm1& form);
};

#define PALVORIN_FIELD(name) [](TForm1& form) -> TWinControl& { return form.name; }
#define PALVORIN_EDIT(name) [](TForm1& form) -> TEdit& { return form.name; }

// clang-format off
inline const Row kComponents[] = {
  // field                          id              kind            parent       left top width height  text                      tab order    tab stop  label for  spoken name                         on click                    drop into
  {PALVORIN_FIELD(Label1),       {kLabel1,       K::Label,       kOnForm,    {32,    8,  59,  13}, "Original SFD",           kNoTabOrder, false,    kEdit1,    nullptr},                           nullptr,                    PALVORIN_EDIT(Edit1)},
  {PALVORIN_FIELD(Edit1),        {kEdit1,        K::Edit,        kOnForm,    {32,   24, 225,  21}, "",                       1,           true,     0,         nullptr},                           nullptr,                    PALVORIN_EDIT(Edit1)},
  {PALVORIN_FIELD(SpeedButton1), {kSpeedButton1, K::SpeedButton, kOnForm,    {256,  24,  23,  22}, "",                       kNoTabOrder, false,    0,         "Browse for the original SFD"},    &TForm1::SpeedButton1Click, PALVORIN_EDIT(Edit1)},
  {PALVORIN_FIELD(Label2),       {kLabel2,       K::Label,       kOnForm,    {32,   48,  91,  13}, "Downsampled SFD",        kNoTabOrder, false,    kEdit2,    nullptr},                           nullptr,                    PALVORIN_EDIT(Edit2)},
  {PALVORIN_FIELD(Edit2),        {kEdit2,        K::Edit,        kOnForm,    {32,   64, 225,  21}, "",                       2,           true,     0,         nullptr},                           nullptr,                    PALVORIN_EDIT(Edit2)},
  {PALVORIN_FIELD(SpeedButton2), {kSpeedButton2, K::SpeedButton, kOnForm,    {256,  64,  23,  22}, "",                       kNoTabOrder, false,    0,         "Browse for the downsampled SFD"}, &TForm1::SpeedButton2Click, PALVORIN_EDIT(Edit2)},
  {PALVORIN_FIELD(Label3),       {kLabel3,       K::Label,       kOnForm,    {32,   88,  89,  13}, "SFD Fixed (Target)",     kNoTabOrder, false,    kEdit3,    nullptr},                           nullptr,                    PALVORIN_EDIT(Edit3)},
  {PALVORIN_FIELD(Edit3),        {kEdit3,        K::Edit,        kOnForm,    {32,  104, 225,  21}, "",                       5,           true,     0,         nullptr},                           nullptr,                    PALVORIN_EDIT(Edit3)},
  {PALVORIN_FIELD(SpeedButton3), {kSpeedButton3, K::SpeedButton, kOnForm,    {256, 104,  23,  22}, "",                       kNoTabOrder, false,    0,         "Browse for the target SFD"},      &TForm1::SpeedButton3Click, PALVORIN_EDIT(Edit3)},
  {PALVORIN_FIELD(Button1),      {kButton1,      K::Button,      kOnForm,    {352,  24,  75,  25}, "&Fix",                   0,           true,     0,         nullptr},                           &TForm1::Button1Click,      nullptr},
  {PALVORIN_FIELD(Button2),      {kButton2,      K::Button,      kOnForm,    {352,  56,  75,  25}, "&About",                 6,           true,     0,         nullptr},                           &TForm1::Button2Click,      nullptr},
  {PALVORIN_FIELD(GroupBox1),    {kGroupBox1,    K::GroupBox,    kOnForm,    {8,   136, 449, 161}, kLogCaption,              4,           false,    0,         nullptr},                           nullptr,                    nullptr},
  // The log pane is named by its frame's caption.
  {PALVORIN_FIELD(Memo1),        {kMemo1,        K::Memo,        kGroupBox1, {8,    16, 433, 137}, "",                       0,           true,     0,         kLogCaption},                       nullptr,                    nullptr},
  {PALVORIN_FIELD(StatusBar1),   {kStatusBar1,   K::StatusBar,   kOnForm,    {0,   303, 460,  19}, "",                       3,           false,    0,         nullptr},                           nullptr,                    nullptr},
};
// clang-format on

#undef PALVORIN_FIELD
#undef PALVORIN_EDIT

inline constexpr FileDialogLayout kOpenDialog1{"Peliculas Sofdec", "*.sfd", ".sfd"};
inline constexpr FileDialogLayout kSaveDialog1{"Peliculas Sofdec", "*.sfd", ".sfd"};

}  // namespace Form1Layout
