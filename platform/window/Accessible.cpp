// The standard proxy, wrapped: every question goes to Windows' own client object of
// the control, but for the facts the control gives, which are answered here. oleacc
// and oleaut32 (the strings of the answers) are loaded when a reader first asks: the
// program imports neither.
#include "platform/window/Accessible.h"

#include <windows.h>
// After windows.h, which it needs.
#include <oleacc.h>

#include <string>
#include <utility>

#include "platform/system/Handles_win.h"

namespace {

constexpr wchar_t kPressAction[] = L"Press";

// A DLL of the system by its full path in the system folder: oleacc.dll is no known
// DLL, so a bare name would be looked for beside the program first. Its own imports
// are then looked for in the system folder too. Null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name) noexcept {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <class Function>
Function Find(const LoadedLibrary& library, const char* name) noexcept {
  if (library.Get() == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library.Get(), name)));
}

using AllocString = BSTR(WINAPI*)(const OLECHAR*);

bool IsSelf(const VARIANT& child) noexcept {
  return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The control's client object as the proxy gives it, with the facts in front. One
// apartment's object: it lives on the window's thread, where COM calls it. It keeps
// oleacc loaded for as long as it holds the proxy, and oleaut32 for its strings. COM interfaces
// have no virtual destructor: the object is deleted only by its own Release, as its own type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class AccessibleProxy final : public IAccessible {
 public:
  AccessibleProxy(IAccessible* standard, HWND window, AccessibleFacts facts) noexcept
      : standard_(standard),
        window_(window),
        facts_(std::move(facts)),
        oleacc_(LoadSystemLibrary(L"oleacc.dll")),
        oleaut32_(LoadSystemLibrary(L"oleaut32.dll")),
        allocString_(Find<AllocString>(oleaut32_, "SysAllocString")) {}
  AccessibleProxy(const AccessibleProxy&) = delete;
  AccessibleProxy& operator=(const AccessibleProxy&) = delete;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
      *object = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch: no type information, as the standard proxy gives none either.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible: the facts for the control itself, the proxy for all else.
  STDMETHODIMP get_accName(VARIANT child, BSTR* name) override {
    if (IsSelf(child) && !facts_.name.empty()) return Answer(facts_.name.c_str(), name);
    return standard_->get_accName(child, name);
  }
  STDMETHODIMP get_accRole(VARIANT child, VARIANT* role) override {
    if (!IsSelf(child) || facts_.role == 0) return standard_->get_accRole(child, role);
    if (role == nullptr) return E_POINTER;
    role->vt = VT_I4;
    role->lVal = facts_.role;
    return S_OK;
  }
  STDMETHODIMP get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (IsSelf(child) && facts_.pressable) return Answer(kPressAction, action);
    return standard_->get_accDefaultAction(child, action);
  }
  STDMETHODIMP accDoDefaultAction(VARIANT child) override {
    if (!IsSelf(child) || !facts_.pressable) return standard_->accDoDefaultAction(child);
    // Posted, as Windows' own button proxy does: the click may open a modal dialog,
    // and the reader's call returns at once.
    return PostMessageW(window_, BM_CLICK, 0, 0) ? S_OK : E_FAIL;
  }

  STDMETHODIMP get_accParent(IDispatch** parent) override {
    return standard_->get_accParent(parent);
  }
  STDMETHODIMP get_accChildCount(LONG* count) override {
    return standard_->get_accChildCount(count);
  }
  STDMETHODIMP get_accChild(VARIANT child, IDispatch** object) override {
    return standard_->get_accChild(child, object);
  }
  STDMETHODIMP get_accValue(VARIANT child, BSTR* value) override {
    return standard_->get_accValue(child, value);
  }
  STDMETHODIMP get_accDescription(VARIANT child, BSTR* description) override {
    return standard_->get_accDescription(child, description);
  }
  STDMETHODIMP get_accState(VARIANT child, VARIANT* state) override {
    const HRESULT result = standard_->get_accState(child, state);
    if (SUCCEEDED(result) && IsSelf(child) && !facts_.focusable && state != nullptr &&
        state->vt == VT_I4)
      state->lVal &= ~(STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED);
    return result;
  }
  STDMETHODIMP get_accHelp(VARIANT child, BSTR* help) override {
    return standard_->get_accHelp(child, help);
  }
  STDMETHODIMP get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return standard_->get_accHelpTopic(file, child, topic);
  }
  STDMETHODIMP get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return standard_->get_accKeyboardShortcut(child, shortcut);
  }
  STDMETHODIMP get_accFocus(VARIANT* child) override { return standard_->get_accFocus(child); }
  STDMETHODIMP get_accSelection(VARIANT* children) override {
    return standard_->get_accSelection(children);
  }
  STDMETHODIMP accSelect(LONG flags, VARIANT child) override {
    return standard_->accSelect(flags, child);
  }
  STDMETHODIMP accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                           VARIANT child) override {
    return standard_->accLocation(left, top, width, height, child);
  }
  STDMETHODIMP accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return standard_->accNavigate(direction, start, end);
  }
  STDMETHODIMP accHitTest(LONG x, LONG y, VARIANT* child) override {
    return standard_->accHitTest(x, y, child);
  }
  STDMETHODIMP put_accName(VARIANT child, BSTR name) override {
    return standard_->put_accName(child, name);
  }
  STDMETHODIMP put_accValue(VARIANT child, BSTR value) override {
    return standard_->put_accValue(child, value);
  }

 private:
  // Only Release ends it: the proxy goes first, then oleacc's reference.
  ~AccessibleProxy() { standard_->Release(); }

  HRESULT Answer(const wchar_t* text, BSTR* out) const noexcept {
    if (out == nullptr) return E_POINTER;
    *out = allocString_ != nullptr ? allocString_(text) : nullptr;
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  LONG refs_ = 1;
  IAccessible* standard_;
  HWND window_;
  AccessibleFacts facts_;
  LoadedLibrary oleacc_;
  LoadedLibrary oleaut32_;
  AllocString allocString_;
};
#pragma GCC diagnostic pop

}  // namespace

bool AnswerGetObject(HWND window, WPARAM wParam, LPARAM lParam, const AccessibleFacts& facts,
                     LRESULT& result) {
  if (static_cast<LONG>(lParam) != OBJID_CLIENT || !facts.Any()) return false;
  const LoadedLibrary oleacc(LoadSystemLibrary(L"oleacc.dll"));
  const auto createStandard =
      Find<LPFNCREATESTDACCESSIBLEOBJECT>(oleacc, "CreateStdAccessibleObject");
  const auto fromObject = Find<LPFNLRESULTFROMOBJECT>(oleacc, "LresultFromObject");
  if (createStandard == nullptr || fromObject == nullptr) return false;

  void* standard = nullptr;
  if (FAILED(createStandard(window, OBJID_CLIENT, __uuidof(IAccessible), &standard)) ||
      standard == nullptr)
    return false;
  auto* proxy = new AccessibleProxy(static_cast<IAccessible*>(standard), window, facts);
  const LRESULT answer = fromObject(__uuidof(IAccessible), wParam, proxy);
  proxy->Release();  // the answer holds its own reference
  if (FAILED(answer)) return false;
  result = answer;
  return true;
}
