/*
 * Gives the tests files that the ordinary calls cannot always make under Wine: symbolic links, and
 * names that differ in case only. WriteNamedFile and SymbolicLink take the ordinary way unless a
 * clash of names or a link that did not appear sends them to the host's mv or ln. Those host
 * programs go through RunOnTheHost, which reports nothing, so each caller passes a condition on
 * the folder that shows the work is done.
 */
#include "cli/HostFiles.h"

#include <algorithm>
#include <functional>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "platform/system/Handles_win.h"
#endif

namespace fs = std::filesystem;

#ifdef _WIN32
void RunOnTheHost(const wchar_t* program, std::wstring commandLine, const fs::path& workIn,
                  const std::function<bool()>& done) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The command line is taken by value because CreateProcessW may write into its buffer. A start
  // that fails returns silently.
  if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workIn.c_str(), &startup, &info))
    return;
  const KernelHandle process(info.hProcess);
  const KernelHandle thread(info.hThread);
  // 500 rounds of 20 ms make the ten seconds. Running out of them is not reported.
  for (int i = 0; i < 500 && !done(); ++i) Sleep(20);
}
#endif

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(Utf8(entry.path().filename()));
  return names;
}

std::string UpperCase(std::string path) {
  for (char& c : path)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return path;
}

void WriteNamedFile(const fs::path& folder, const std::string& name, const Bytes& bytes) {
#ifdef _WIN32
  const std::set<std::string> names = NamesIn(folder);
  // An exact match is simply overwritten below; only a new name that clashes in case needs the
  // host.
  if (names.count(name) == 0 && std::any_of(names.begin(), names.end(), [&](const auto& other) {
        return UpperCase(other) == UpperCase(name);
      })) {
    const char temporary[] = "being written.tmp";
    WriteBytes(Utf8(folder / temporary), bytes);
    RunOnTheHost(
        L"Z:\\bin\\mv",
        L"mv \"" + FromUtf8(temporary).wstring() + L"\" \"" + FromUtf8(name).wstring() + L"\"",
        folder, [&] { return NamesIn(folder).count(name) != 0; });
    return;
  }
#endif
  WriteBytes(Utf8(folder / FromUtf8(name)), bytes);
}

void MoveOverByAnotherProgram(const fs::path& folder, const std::string& from,
                              const std::string& to) {
#ifdef _WIN32
  RunOnTheHost(L"Z:\\bin\\mv",
               L"mv -f \"" + FromUtf8(from).wstring() + L"\" \"" + FromUtf8(to).wstring() + L"\"",
               folder, [&] { return !fs::exists(folder / FromUtf8(from)); });
#else
  fs::rename(folder / FromUtf8(from), folder / FromUtf8(to));
#endif
}

SymbolicLink::SymbolicLink(fs::path link, const fs::path& target) : link_(std::move(link)) {
  std::error_code ignored;
  // Windows keeps links to folders and to files apart, so the target must exist before its link.
  if (fs::is_directory(target))
    fs::create_directory_symlink(target, link_, ignored);
  else
    fs::create_symlink(target, link_, ignored);
#ifdef _WIN32
  if (!Made()) {
    byTheHost_ = true;
    // Relative to the link's folder, in the host's spelling.
    const std::wstring leadsTo = fs::relative(target, link_.parent_path()).generic_wstring();
    RunOnTheHost(L"Z:\\bin\\ln",
                 L"ln -s \"" + leadsTo + L"\" \"" + link_.filename().wstring() + L"\"",
                 link_.parent_path(), [this] { return Made(); });
  }
#endif
}

SymbolicLink::~SymbolicLink() {
#ifdef _WIN32
  if (byTheHost_) {
    RunOnTheHost(L"Z:\\bin\\rm", L"rm \"" + link_.filename().wstring() + L"\"", link_.parent_path(),
                 [this] { return !fs::exists(link_); });
    return;
  }
#endif
  std::error_code ignored;
  fs::remove(link_, ignored);
}
