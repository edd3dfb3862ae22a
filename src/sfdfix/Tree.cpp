#include "src/sfdfix/Tree.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "src/sfdfix/Quoting.h"

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

struct Walk {
  const std::string& top;
  const std::vector<FileId>& leftOut;
  TreeListing result;
  std::vector<FileId> above;  // the folders from the top down to the one being listed

  // Lists the folder at `relative` and, depth first, every folder in it; false once
  // the walk stopped.
  bool List(const std::string& relative) {
    const std::string path = relative.empty() ? top : InFolder(top, relative);
    FolderListing listing = ListFiles(path);
    if (!listing.problem.empty()) {
      result.problem = "Cannot read folder " + QuotedName(path) + ": " + listing.problem;
      return false;
    }
    std::vector<std::string> subfolders;
    for (const std::string& name : listing.others) {
      const std::string inside = InFolder(path, name);
      if (IsOwnFolder(inside)) subfolders.push_back(name);
    }
    result.folders.push_back({relative, std::move(listing)});
    for (const std::string& name : subfolders) {
      const std::string below = relative.empty() ? name : relative + kSeparator + name;
      const std::string inside = InFolder(top, below);
      const std::optional<FileId> id = IdentityOf(inside);
      if (!id) continue;  // gone meanwhile
      if (std::find(leftOut.begin(), leftOut.end(), *id) != leftOut.end()) continue;
      if (std::find(above.begin(), above.end(), *id) != above.end()) {
        result.problem = "Cannot read folder " + QuotedName(inside) +
                         ": it leads back to a folder above it, a loop";
        return false;
      }
      above.push_back(*id);
      const bool listed = List(below);
      above.pop_back();
      if (!listed) return false;
    }
    return true;
  }
};

}  // namespace

TreeListing ListTree(const std::string& top, const std::vector<FileId>& leftOut) {
  Walk walk{top, leftOut, {}, {}};
  if (const std::optional<FileId> id = IdentityOf(top)) walk.above.push_back(*id);
  walk.List("");
  return std::move(walk.result);
}

TargetFolders MakeTargetFolders(const std::string& targets, const std::set<std::string>& folders,
                                bool dryRun) {
  TargetFolders made;
  for (const std::string& folder : folders) {
    // Each folder on the way down, from the top: a set's order puts a parent first.
    for (size_t end = 0; end != std::string::npos && !folder.empty();) {
      end = folder.find(kSeparator, end + 1);
      const std::string step = folder.substr(0, end);
      if (made.problems.count(step) != 0) break;
      if (made.missing.count(step) != 0) continue;
      const std::string path = InFolder(targets, step);
      if (IsOwnFolder(path)) continue;
      std::string problem;
      // A link would lead the targets below it out of TARGETS: it is not followed, as
      // links to folders of DOWNSAMPLED are not.
      if (IdentityOf(path))
        problem = "it is a link to a folder, which is not followed";
      else if (FileIdentityOf(path))
        problem = "something that is not a folder has that name";
      else if (dryRun)
        made.missing.insert(step);
      else
        problem = CreateFolder(path);
      if (!problem.empty()) {
        made.problems[step] = "Cannot create folder " + QuotedName(path) + ": " + problem;
        break;
      }
    }
  }
  return made;
}

std::string LastName(const std::string& relative) {
  const size_t at = relative.rfind(kSeparator);
  return at == std::string::npos ? relative : relative.substr(at + 1);
}

std::string FolderOf(const std::string& relative) {
  const size_t at = relative.rfind(kSeparator);
  return at == std::string::npos ? std::string() : relative.substr(0, at);
}
