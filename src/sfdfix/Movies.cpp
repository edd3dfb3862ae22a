/*
 * Pairs each downsampled ".sfd" name with an original by name alone; no file is opened here. One
 * function matches a single folder's names against one listing. The other walks the downsampled
 * tree, finds for each folder its counterpart among the originals, hands both listings to the
 * first function and puts the folder paths in front of the names that come back. A movie without a
 * match stays in the result with its other fields empty, so the caller sees it too.
 */
#include "src/sfdfix/Movies.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace {

bool IsMovieName(const std::string& name) {
  static constexpr char kExtension[] = ".sfd";
  // sizeof counts the closing zero, so 5 - 1 gives the 4 characters of the extension.
  constexpr size_t length = sizeof kExtension - 1;
  // The size is tested first because a shorter name would make the unsigned subtraction wrap and
  // substr throw.
  return name.size() >= length && InSmallLetters(name.substr(name.size() - length)) == kExtension;
}

}  // namespace

std::vector<Movie> MatchMovies(const std::vector<std::string>& downsampled,
                               const FolderListing& originals, const CaseFolding& folding) {
  const std::set<std::string> exact(originals.files.begin(), originals.files.end());
  std::map<std::string, std::vector<std::string>> byKey;
  // Names that differ only in case share a key: "A.sfd" and "a.sfd" make one entry of two names,
  // which is how a clash is seen below.
  for (const std::string& name : originals.files) byKey[folding.Key(name)].push_back(name);
  const std::set<std::string> othersExact(originals.others.begin(), originals.others.end());
  std::map<std::string, std::string> othersByKey;
  // emplace keeps the first name of a key, so of several that are no files just one is reported.
  for (const std::string& name : originals.others) othersByKey.emplace(folding.Key(name), name);

  std::vector<Movie> movies;
  for (const std::string& name : downsampled) {
    if (!IsMovieName(name)) continue;
    Movie movie{name, {}, {}, {}};
    // An exact name wins even where others differ from it only by case, so "a.sfd" beside "A.sfd"
    // is no clash for a movie named "a.sfd".
    if (exact.count(name) != 0) {
      movie.original = name;
    } else if (const auto found = byKey.find(folding.Key(name)); found != byKey.end()) {
      if (found->second.size() == 1)
        movie.original = found->second.front();
      else
        movie.clash = found->second;
    } else if (othersExact.count(name) != 0) {
      movie.notAFile = name;
    } else if (const auto other = othersByKey.find(folding.Key(name)); other != othersByKey.end()) {
      movie.notAFile = other->second;
    }
    movies.push_back(std::move(movie));
  }
  return movies;
}

std::vector<Movie> MatchTreeMovies(const TreeListing& downsampled, const TreeListing& originals,
                                   const CaseFolding& folding) {
  std::map<std::string, const FolderListing*> byPath;
  for (const TreeFolder& folder : originals.folders) byPath[folder.relative] = &folder.listing;
  const auto join = [](const std::string& folder, const std::string& name) {
    return folder.empty() ? name : InFolder(folder, name);
  };
  // The folder of ORIGINALS that a folder of DOWNSAMPLED goes with, found name by name.
  std::map<std::string, std::optional<std::string>> namesakes{{"", std::string()}};
  // Works from the root down by asking for the parent first; the preset empty path ends the
  // recursion. The lambda gets itself as `self` since it cannot name itself.
  const auto namesakeOf = [&](const std::string& relative,
                              const auto& self) -> std::optional<std::string> {
    if (const auto known = namesakes.find(relative); known != namesakes.end()) return known->second;
    std::optional<std::string> found;
    if (const std::optional<std::string> parent = self(FolderOf(relative), self)) {
      const std::string name = LastName(relative);
      std::vector<std::string> alike;
      // at() relies on the originals' tree listing its root under the empty path; deeper parents
      // were checked against byPath when they were found.
      for (const std::string& other : byPath.at(*parent)->others) {
        if (byPath.count(join(*parent, other)) == 0) continue;  // no folder of the tree
        if (other == name) {
          alike = {other};
          break;
        }
        if (folding.Key(other) == folding.Key(name)) alike.push_back(other);
      }
      // None or several alike leave the folder without a namesake, and its subfolders then have
      // none either.
      if (alike.size() == 1) found = join(*parent, alike.front());
    }
    namesakes[relative] = found;
    return found;
  };

  std::vector<Movie> movies;
  for (const TreeFolder& folder : downsampled.folders) {
    const std::optional<std::string> namesake = namesakeOf(folder.relative, namesakeOf);
    static const FolderListing kNone;
    std::vector<Movie> here =
        MatchMovies(folder.listing.files, namesake ? *byPath.at(*namesake) : kNone, folding);
    for (Movie& movie : here) {
      movie.name = join(folder.relative, movie.name);
      // A name here implies a namesake, because the empty kNone yields no names to join.
      if (!movie.original.empty()) movie.original = join(*namesake, movie.original);
      if (!movie.notAFile.empty()) movie.notAFile = join(*namesake, movie.notAFile);
      for (std::string& name : movie.clash) name = join(*namesake, name);
      movies.push_back(std::move(movie));
    }
  }
  // In the names' order, as one folder's movies are.
  std::sort(movies.begin(), movies.end(),
            [](const Movie& a, const Movie& b) { return a.name < b.name; });
  return movies;
}
