// What the replace tests share: a folder of the test's own holding an original, its
// downsampled movie and an original that sfdfix rejects, sfdfix run in it, and the
// names the folder holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "core/TestFiles.h"

namespace fs = std::filesystem;

// The test build of sfdfix (SfdfixHooks.cpp).
inline const char kHooked[] = SFDFIX_HOOKED_EXE;
// What a case's maker returns when the case cannot be made on this machine.
inline const char kCannotMake[] = "\n";

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(Path("o.sfd"), original);
    WriteBytes(Path("d.sfd"), downsampled);
    WriteBytes(Path("bad.sfd"), Pattern(20000, 3, 'X'));
  }
  std::string Path(const std::string& name) const { return dir.File(name); }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.insert(Utf8(entry.path().filename()));
    return names;
  }
  ChildResult Run(const std::vector<std::string>& args, ChildOptions options = {},
                  const std::string& program = kSfdfix) const {
    options.workingDir = Utf8(dir.path());
    return RunChild(program, args, options);
  }

  TempDir dir;
  // Larger than every downsampled movie of the cases, as an original is: a smaller one
  // would bring sfdfix's note that the two look swapped.
  const Bytes original = Pattern((4 << 20) + SkipSize, 1, MarkerByte);
  const Bytes downsampled = MoviePattern(SkipSize + 5 * BlockSize + 99, 2);
  const Bytes old = Pattern(50000, 4);
};
