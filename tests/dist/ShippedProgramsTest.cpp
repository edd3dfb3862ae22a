// The two programs of the zip as Windows' loader reads them (see
// shipped-programs-check.sh, which unpacks the zip and names its folder in
// PALVORIN_SHIPPED): the DLLs each imports, the Windows its PE header asks for, its
// hardening, and the manifest and version information each carries.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/TestFiles.h"
#include "dist/VersionText.h"
#include "platform/system/Handles_win.h"
#include "platform/system/Utf_win.h"

namespace {

// Windows 7's KnownDLLs, the oldest Windows the programs run on: the values of
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs on a fresh 32-bit
// Windows 7 SP1. Windows takes these, and every DLL they import, from the system folder
// only; any other name is looked for in the program's folder first, where a planted DLL
// of that name would run its code.
const std::set<std::string> kKnownDlls = {
    "advapi32.dll", "clbcatq.dll",  "comdlg32.dll", "difxapi.dll",  "gdi32.dll",  "iertutil.dll",
    "imagehlp.dll", "imm32.dll",    "kernel32.dll", "lpk.dll",      "msctf.dll",  "msvcrt.dll",
    "normaliz.dll", "nsi.dll",      "ole32.dll",    "oleaut32.dll", "psapi.dll",  "rpcrt4.dll",
    "sechost.dll",  "setupapi.dll", "shell32.dll",  "shlwapi.dll",  "urlmon.dll", "user32.dll",
    "usp10.dll",    "wininet.dll",  "wldap32.dll",  "ws2_32.dll",
};
// Mapped into every process by the kernel before the program's imports are looked for:
// never searched.
constexpr char kNtdll[] = "ntdll.dll";
// The common controls are found through the manifest's dependency on their side-by-side
// assembly, which Windows looks up before any folder.
constexpr char kCommonControls[] = "comctl32.dll";
constexpr char kCommonControlsAssembly[] = "name=\"Microsoft.Windows.Common-Controls\"";

// The oldest Windows that runs them: 7, version 6.1.
constexpr WORD kWindowsMajor = 6;
constexpr WORD kWindowsMinor = 1;

struct Shipped {
  const char* name;
  WORD subsystem;
};
constexpr Shipped kPrograms[] = {
    {"Palvorin.exe", IMAGE_SUBSYSTEM_WINDOWS_GUI},
    {"sfdfix.exe", IMAGE_SUBSYSTEM_WINDOWS_CUI},
};

// The program in the unpacked zip's folder, which the host names by its Linux path.
// Read wide: the narrow environment is in the ANSI code page, which a folder's name
// beyond ASCII does not survive.
std::string PathOf(const Shipped& program) {
  const wchar_t* folder = _wgetenv(L"PALVORIN_SHIPPED");
  if (folder == nullptr) throw std::runtime_error("PALVORIN_SHIPPED names no folder");
  return Narrow(WindowsPath(Narrow(folder) + "/" + program.name));
}

std::string InSmallLetters(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A 32-bit PE file read from the disk as bytes, as the loader would read it.
class PeFile {
 public:
  explicit PeFile(const std::string& path) : bytes_(ReadBytes(path)) {
    const auto& dos = At<IMAGE_DOS_HEADER>(0);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error(path + " is no PE file");
    headers_ = &At<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos.e_lfanew));
    if (headers_->Signature != IMAGE_NT_SIGNATURE ||
        headers_->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
      throw std::runtime_error(path + " is no 32-bit PE file");
  }

  const IMAGE_OPTIONAL_HEADER32& Optional() const { return headers_->OptionalHeader; }

  // The names of the sections, as the section table holds them (at most 8 letters).
  std::vector<std::string> SectionNames() const {
    std::vector<std::string> names;
    const auto* section = IMAGE_FIRST_SECTION(headers_);
    for (WORD i = 0; i < headers_->FileHeader.NumberOfSections; ++i, ++section) {
      const char* name = reinterpret_cast<const char*>(section->Name);
      names.emplace_back(name, strnlen(name, IMAGE_SIZEOF_SHORT_NAME));
    }
    return names;
  }
  bool Holds(const std::string& text) const {
    return std::search(bytes_.begin(), bytes_.end(), text.begin(), text.end()) != bytes_.end();
  }

  // The names of the DLLs in the import table, in small letters.
  std::vector<std::string> ImportedDlls() const {
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& directory = Optional().DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return names;
    for (size_t at = Offset(directory.VirtualAddress);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto& entry = At<IMAGE_IMPORT_DESCRIPTOR>(at);
      if (entry.Name == 0) break;
      names.push_back(InSmallLetters(Text(Offset(entry.Name))));
    }
    return names;
  }
  // And of those loaded when first called, which Windows looks for as it would an import.
  std::vector<std::string> DelayLoadedDlls() const {
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& directory =
        Optional().DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (directory.VirtualAddress == 0) return names;
    for (size_t at = Offset(directory.VirtualAddress);; at += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
      const auto& entry = At<IMAGE_DELAYLOAD_DESCRIPTOR>(at);
      if (entry.DllNameRVA == 0) break;
      names.push_back(InSmallLetters(Text(Offset(entry.DllNameRVA))));
    }
    return names;
  }

 private:
  template <typename T>
  const T& At(size_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T))
      throw std::runtime_error("a PE structure runs past the end of the file");
    return *reinterpret_cast<const T*>(bytes_.data() + offset);
  }
  std::string Text(size_t offset) const {
    if (offset >= bytes_.size()) throw std::runtime_error("a name past the end of the file");
    const char* start = reinterpret_cast<const char*>(bytes_.data()) + offset;
    return std::string(start, strnlen(start, bytes_.size() - offset));
  }
  // Where an address of the loaded image lies in the file.
  size_t Offset(DWORD rva) const {
    const auto* section = IMAGE_FIRST_SECTION(headers_);
    for (WORD i = 0; i < headers_->FileHeader.NumberOfSections; ++i, ++section) {
      const DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
      if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size)
        return rva - section->VirtualAddress + section->PointerToRawData;
    }
    throw std::runtime_error("an address outside every section");
  }

  Bytes bytes_;
  const IMAGE_NT_HEADERS32* headers_ = nullptr;
};

// The program's manifest, as Windows reads it at the process's start (resource 1).
std::string ManifestOf(const std::string& path) {
  const LoadedLibrary image(LoadLibraryExW(
      Widen(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  const HMODULE module = image.Get();
  if (module == nullptr) return "";
  std::string text;
  if (HRSRC found = FindResourceW(module, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST)) {
    if (HGLOBAL loaded = LoadResource(module, found))
      text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
  }
  return text;
}

TEST(ShippedPrograms, ImportOnlyWindowsKnownDlls) {
  for (const Shipped& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const PeFile file(PathOf(program));
    const bool commonControlsByManifest =
        ManifestOf(PathOf(program)).find(kCommonControlsAssembly) != std::string::npos;
    std::vector<std::string> dlls = file.ImportedDlls();
    EXPECT_FALSE(dlls.empty());
    for (const std::string& delayed : file.DelayLoadedDlls()) dlls.push_back(delayed);
    for (const std::string& dll : dlls) {
      const bool system = kKnownDlls.count(dll) != 0 || dll == kNtdll ||
                          (dll == kCommonControls && commonControlsByManifest);
      EXPECT_TRUE(system) << program.name << " imports " << dll
                          << ", which Windows looks for in the program's folder first";
    }
  }
}

TEST(ShippedPrograms, HeadersAskForWindows7) {
  for (const Shipped& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const PeFile file(PathOf(program));
    const IMAGE_OPTIONAL_HEADER32& header = file.Optional();
    EXPECT_EQ(header.Subsystem, program.subsystem);
    EXPECT_EQ(header.MajorSubsystemVersion, kWindowsMajor);
    EXPECT_EQ(header.MinorSubsystemVersion, kWindowsMinor);
    EXPECT_EQ(header.MajorOperatingSystemVersion, kWindowsMajor);
    EXPECT_EQ(header.MinorOperatingSystemVersion, kWindowsMinor);
  }
}

// Hardened as the Linux programs: ASLR, DEP, aware of terminal servers, and no SEH
// handlers, which is true of them (the C++ exceptions unwind through DWARF-2 tables, the
// .eh_frame section; shipped-programs-check.sh finds no use of %fs:0, where a handler
// would be registered); libssp's stack protector and FORTIFY checks linked in, whose
// messages are there only if their code is.
TEST(ShippedPrograms, AreHardened) {
  const WORD flags[] = {IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, IMAGE_DLLCHARACTERISTICS_NX_COMPAT,
                        IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE,
                        IMAGE_DLLCHARACTERISTICS_NO_SEH};
  for (const Shipped& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const PeFile file(PathOf(program));
    for (const WORD flag : flags)
      EXPECT_EQ(file.Optional().DllCharacteristics & flag, flag)
          << "DllCharacteristics 0x" << std::hex << file.Optional().DllCharacteristics
          << " lacks 0x" << flag;
    const std::vector<std::string> sections = file.SectionNames();
    EXPECT_NE(std::find(sections.begin(), sections.end(), ".eh_fram"), sections.end());
    EXPECT_TRUE(file.Holds("*** stack smashing detected ***")) << "no stack protector";
    EXPECT_TRUE(file.Holds("*** buffer overflow detected ***")) << "no FORTIFY checks";
  }
}

TEST(ShippedPrograms, EachCarriesItsManifestAndTheProjectVersion) {
  // The supported Windows of the manifest's compatibility section, 7 on, and no older.
  const char* const supported[] = {
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  const char vista[] = "{e2011457-1546-43c5-a5fe-008deee3d3f0}";
  for (const Shipped& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string path = PathOf(program);
    const std::string manifest = ManifestOf(path);
    EXPECT_FALSE(manifest.empty()) << "no manifest in " << path;
    if (!manifest.empty()) {
      EXPECT_NE(manifest.find("version=\"" PALVORIN_VERSION_FULL "\""), std::string::npos);
      EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
                std::string::npos);
      EXPECT_NE(manifest.find("<longPathAware "), std::string::npos);
      EXPECT_NE(manifest.find("WindowsSettings\">true</longPathAware>"), std::string::npos);
      for (const char* id : supported)
        EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"), std::string::npos)
            << id;
      EXPECT_EQ(manifest.find(vista), std::string::npos);
    }

    const std::wstring exe = Widen(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version information in " << path;
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    EXPECT_EQ(Narrow(VersionText(info, L"ProductVersion")), PALVORIN_VERSION);
    EXPECT_EQ(Narrow(VersionText(info, L"FileVersion")), PALVORIN_VERSION_FULL);
    EXPECT_EQ(Narrow(VersionText(info, L"OriginalFilename")), program.name);
    EXPECT_EQ(VersionText(info, L"ProductName"), L"Palvorin");
    EXPECT_FALSE(VersionText(info, L"FileDescription").empty());
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, PALVORIN_VERSION_FULL);
    EXPECT_EQ(fixed->dwFileFlags & VS_FF_DEBUG, 0u);
  }
}

}  // namespace
