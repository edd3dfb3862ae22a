/*
 * Pairs each downsampled movie with its original by name: exact name first, then equal folding
 * key, and files before anything else of that name. A movie without a match stays in the result
 * with its fields empty.
 */
#include "src/sfdfix/Movies.h"

#include <map>
#include <set>

namespace {

bool IsMovieName(const std::string& name) {
  static constexpr char kExtension[] = ".sfd";
  // Four, without the closing null. The size check must come first, or the subtraction would wrap
  // around for shorter names.
  constexpr size_t length = sizeof kExtension - 1;
  return name.size() >= length && InSmallLetters(name.substr(name.size() - length)) == kExtension;
}

}  // namespace

std::vector<Movie> MatchMovies(const std::vector<std::string>& downsampled,
                               const FolderListing& originals, const CaseFolding& folding) {
  const std::set<std::string> exact(originals.files.begin(), originals.files.end());
  std::map<std::string, std::vector<std::string>> byKey;
  for (const std::string& name : originals.files) byKey[folding.Key(name)].push_back(name);
  const std::set<std::string> othersExact(originals.others.begin(), originals.others.end());
  std::map<std::string, std::string> othersByKey;
  // emplace keeps the first name of a key.
  for (const std::string& name : originals.others) othersByKey.emplace(folding.Key(name), name);

  std::vector<Movie> movies;
  for (const std::string& name : downsampled) {
    if (!IsMovieName(name)) continue;
    Movie movie{name, {}, {}, {}};
    if (exact.count(name) != 0) {
      movie.original = name;
    } else if (const auto found = byKey.find(folding.Key(name)); found != byKey.end()) {
      // With intro.sfd and INTRO.sfd as originals, Intro.sfd fits both equally, so both go into
      // clash and original stays empty.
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
