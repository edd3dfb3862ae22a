// The movies of a batch: which files of the downsampled folder are movies, and which
// original goes with each.
#pragma once

#include <string>
#include <vector>

#include "src/sfdfix/Folders.h"
#include "src/sfdfix/Tree.h"

struct Movie {
  std::string name;      // the downsampled file's name, and the target's
  std::string original;  // the original's name; empty when there is none
  // The originals that equal `name` but for case, when there is more than one and
  // none of exactly that name: which one was meant is not known.
  std::vector<std::string> clash;
  // The namesake's name when it is there but no file (a folder, a socket).
  std::string notAFile;
};

// Every name in `downsampled` that ends in ".sfd" (any case), in the order given,
// with its namesake in `originals`: the name itself, or else the one name equal to
// it ignoring case. A namesake among `originals.others` is no file: found by the same
// rule where no file is the namesake, it is named as such.
std::vector<Movie> MatchMovies(const std::vector<std::string>& downsampled,
                               const FolderListing& originals, const CaseFolding& folding);

// The same over two trees, --recursive: every movie of each folder of `downsampled`,
// named by its path in the tree, with its namesake in the folder of the same relative
// path in `originals`, each folder of that path found by the same rule as a movie
// (its own name, else the one folder equal to it ignoring case). A movie whose folder
// has no namesake there has no original.
std::vector<Movie> MatchTreeMovies(const TreeListing& downsampled, const TreeListing& originals,
                                   const CaseFolding& folding);
