// Files that the batch tests need and that Windows calls cannot make under Wine:
// symbolic links, and a second name that differs from another in case only. There the
// host's own ln, rm and mv make them. Natively, and for everything else, the ordinary
// calls do.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/TestFiles.h"

#ifdef _WIN32
// Runs a program of Wine's host (`program` as Z:\\bin\\mv, its whole command line) in
// `workIn`. Wine hands back no process to wait on: `done` tells when it has done its
// work, checked for up to ten seconds.
void RunOnTheHost(const wchar_t* program, std::wstring commandLine,
                  const std::filesystem::path& workIn, const std::function<bool()>& done);
#endif

// The names in `folder`, subfolders too.
std::set<std::string> NamesIn(const std::filesystem::path& folder);

// The same path with its ASCII letters in upper case: another spelling on Windows.
std::string UpperCase(std::string path);

// Writes the file `name` of `folder`. Under Wine, where a Windows call that names a new
// file would open another whose name differs in case only, the host's mv gives the new
// file a name of its own.
void WriteNamedFile(const std::filesystem::path& folder, const std::string& name,
                    const Bytes& bytes);

// Moves `from` over `to` in `folder`, replacing it, as another program would while a
// repair runs. Under Wine the host's mv does it, since a file that a Windows program
// holds cannot be replaced by Windows calls.
void MoveOverByAnotherProgram(const std::filesystem::path& folder, const std::string& from,
                              const std::string& to);

// A symbolic link to a folder or a file, for as long as the object lives. Wine
// answers CreateSymbolicLinkW with success and makes none, and to Windows calls a
// link of its host is what it leads to, which cannot be removed as a link: there the
// host's own ln and rm make and remove it.
class SymbolicLink {
 public:
  SymbolicLink(std::filesystem::path link, const std::filesystem::path& target);
  SymbolicLink(const SymbolicLink&) = delete;
  SymbolicLink& operator=(const SymbolicLink&) = delete;
  ~SymbolicLink();
  // The link is there and leads to something.
  bool Made() const { return std::filesystem::exists(link_); }

 private:
  std::filesystem::path link_;
  bool byTheHost_ = false;
};
