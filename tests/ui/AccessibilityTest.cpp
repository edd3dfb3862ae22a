// What a screen reader hears, asked as one asks: through MSAA from this process, the
// client object of each control by AccessibleObjectFromWindow. Each path field is
// named by its own label, the picture buttons are push buttons named by what they do
// and pressed by their default action, the log pane is named by its frame and its
// text is its value.
#include <gtest/gtest.h>

#include <oleacc.h>

#include "ui/UiTest.h"

namespace {

// COM for this thread, for as long as the object lives.
class ComScope {
 public:
  ComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (ok_) CoUninitialize();
  }

 private:
  bool ok_;
};

// A control's client object as a screen reader reads it, asked about itself.
class Accessible {
 public:
  explicit Accessible(HWND window) {
    void* object = nullptr;
    if (SUCCEEDED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                             IID_IAccessible, &object)))
      object_ = static_cast<IAccessible*>(object);
  }
  Accessible(const Accessible&) = delete;
  Accessible& operator=(const Accessible&) = delete;
  ~Accessible() {
    if (object_ != nullptr) object_->Release();
  }

  explicit operator bool() const noexcept { return object_ != nullptr; }
  std::wstring Name() const { return Text(&IAccessible::get_accName); }
  std::wstring Value() const { return Text(&IAccessible::get_accValue); }
  std::wstring DefaultAction() const { return Text(&IAccessible::get_accDefaultAction); }
  std::wstring Shortcut() const { return Text(&IAccessible::get_accKeyboardShortcut); }
  long Role() const {
    VARIANT role;
    VariantInit(&role);
    const HRESULT result = object_->get_accRole(Self(), &role);
    const long value = SUCCEEDED(result) && role.vt == VT_I4 ? role.lVal : -1;
    VariantClear(&role);
    return value;
  }
  long State() const {
    VARIANT state;
    VariantInit(&state);
    const HRESULT result = object_->get_accState(Self(), &state);
    const long value = SUCCEEDED(result) && state.vt == VT_I4 ? state.lVal : -1;
    VariantClear(&state);
    return value;
  }
  HRESULT DoDefaultAction() const { return object_->accDoDefaultAction(Self()); }

 private:
  static VARIANT Self() {
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
  }
  std::wstring Text(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) const {
    BSTR text = nullptr;
    if (FAILED((object_->*get)(Self(), &text)) || text == nullptr) return L"";
    std::wstring copy(text, SysStringLen(text));
    SysFreeString(text);
    return copy;
  }

  IAccessible* object_ = nullptr;
};

struct Heard {
  const char* control;
  int id;
  int namedBy;  // the label or frame whose text is the name; 0 for `name`
  const wchar_t* name;
  long role;
  const wchar_t* shortcut;
};

// The push buttons' role is Windows' own for a standard button, which Wine's proxy
// gives as "client": only their names and shortcuts are asked of them here.
constexpr long kAnyRole = 0;

const Heard kHeard[] = {
    {"Edit1", kEdit1, kLabel1, L"Original SFD", ROLE_SYSTEM_TEXT, L""},
    {"Edit2", kEdit2, kLabel2, L"Downsampled SFD", ROLE_SYSTEM_TEXT, L""},
    {"Edit3", kEdit3, kLabel3, L"SFD Fixed (Target)", ROLE_SYSTEM_TEXT, L""},
    {"SpeedButton1", kSpeedButton1, 0, L"Browse for the original SFD", ROLE_SYSTEM_PUSHBUTTON, L""},
    {"SpeedButton2", kSpeedButton2, 0, L"Browse for the downsampled SFD", ROLE_SYSTEM_PUSHBUTTON,
     L""},
    {"SpeedButton3", kSpeedButton3, 0, L"Browse for the target SFD", ROLE_SYSTEM_PUSHBUTTON, L""},
    {"Button1", kButton1, 0, L"Fix", kAnyRole, L"Alt+F"},
    {"Button2", kButton2, 0, L"About", kAnyRole, L"Alt+A"},
    {"Memo1", kMemo1, kGroupBox1, L"Details of the process", ROLE_SYSTEM_TEXT, L""},
    {"GroupBox1", kGroupBox1, 0, L"Details of the process", ROLE_SYSTEM_GROUPING, L""},
};

TEST(Accessibility, EveryControlHasItsNameAndRole) {
  const ComScope com;
  TempDir dir;
  const Movie movie(Utf8(dir.path()), "heard", SkipSize + BlockSize + 7);
  Palvorin app;
  movie.Name(app);
  app.Click(kButton1);
  ASSERT_TRUE(WaitUntil([&] { return app.Log() == LogText(kSuccessLines); })) << Narrow(app.Log());
  for (const Heard& heard : kHeard) {
    SCOPED_TRACE(heard.control);
    const Accessible control(app.Item(heard.id));
    ASSERT_TRUE(control) << "no accessible object";
    EXPECT_EQ(control.Name(), heard.name);
    if (heard.namedBy != 0) {
      EXPECT_EQ(control.Name(), TextOf(app.Item(heard.namedBy))) << "named by its own label";
    }
    if (heard.role != kAnyRole) {
      EXPECT_EQ(control.Role(), heard.role);
    }
    EXPECT_EQ(control.Shortcut(), heard.shortcut);
  }
  // The log pane's text is its value.
  EXPECT_EQ(Accessible(app.Item(kMemo1)).Value(), LogText(kSuccessLines));
  EXPECT_EQ(app.Close(), 0);
}

// A picture button's default action is its click: it opens its file dialog. The
// button still takes no focus.
TEST(Accessibility, APictureButtonsDefaultActionOpensItsDialog) {
  const ComScope com;
  Palvorin app;
  for (const int id : {kSpeedButton1, kSpeedButton2, kSpeedButton3}) {
    SCOPED_TRACE("picture button " + std::to_string(id));
    const Accessible button(app.Item(id));
    ASSERT_TRUE(button);
    EXPECT_EQ(button.DefaultAction(), L"Press");
    EXPECT_GE(button.State(), 0);
    EXPECT_FALSE(button.State() & STATE_SYSTEM_FOCUSABLE) << "said to take the focus";
    EXPECT_EQ(button.DoDefaultAction(), S_OK);
    HWND dialog = app.WaitForBox([&](const BoxView& box) { return box.owner == app.Main(); });
    ASSERT_NE(dialog, nullptr) << "no file dialog";
    PressButton(dialog, IDCANCEL);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog) && IsWindowEnabled(app.Main()); }));
    EXPECT_FALSE(GetWindowLongW(app.Item(id), GWL_STYLE) & WS_TABSTOP);
    EXPECT_NE(app.Focus(), app.Item(id));
  }
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
