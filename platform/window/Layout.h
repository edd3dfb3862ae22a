// A window's layout as data: the window itself, its components and its file dialogs.
//
// Sizes are pixels at 96 DPI for a font whose text height is 13; a form scales them
// once, when it is created, by the ratio of its font's real text height to 13.
#pragma once

enum class ControlKind { Label, Edit, SpeedButton, Button, GroupBox, Memo, StatusBar };

struct Bounds {
  int left;
  int top;
  int width;
  int height;
};

constexpr int kNoTabOrder = -1;
constexpr int kOnForm = 0;  // parent id of a component placed on the form itself

struct ComponentLayout {
  int id;  // control ID, unique within the form
  ControlKind kind;
  int parentId;   // kOnForm, or the id of a group frame
  Bounds bounds;  // relative to the parent's client area
  const char* text;
  int tabOrder;  // place in the parent's tab cycle, kNoTabOrder for none
  bool tabStop;
  // A label: the id of the control it names, 0 for none. It stands just before that
  // control among their parent's children, where Windows looks for a field's name.
  int labelFor;
  // What a screen reader calls the control where neither its text nor a label says
  // it; nullptr for those.
  const char* spokenName;
};

struct FormLayout {
  const char* className;
  const char* caption;
  int clientWidth;
  int clientHeight;
  const char* fontName;
  int fontHeight;  // in pixels at 96 DPI, negative for the character height
  int focusedId;   // the control that has the focus when the form is shown
};

struct FileDialogLayout {
  const char* filterName;
  const char* filterMask;
  const char* defaultExt;
};
