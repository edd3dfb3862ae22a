// The hidden names of our new files: where a new file cannot be made without a name,
// it has one beside its target that no user's file has, and that a later repair of
// the same target knows as a leftover of ours.
#pragma once

#include <cstddef>
#include <string>

// The hidden name of a new file of ours beside the target `name`, at most `longest`
// bytes long: "." and as much of `name` as fits, without
// cutting a UTF-8 sequence, then ".sfdfix-" and six letters or digits.
std::string HiddenNameFor(const std::string& name, size_t longest, const std::string& unique);
// What every hidden name for `name` starts with, in the same cut.
std::string HiddenPrefixFor(const std::string& name, size_t longest);
// Whether `entry` is one of those names: the prefix and exactly six letters or digits.
bool IsHiddenNameFor(const std::string& entry, const std::string& prefix);
// Whether `entry` is a hidden name for any target.
bool IsHiddenName(const std::string& entry);
// Six letters and digits, new at each call.
std::string UniqueLetters();
// What `entry`, a hidden name (IsHiddenName), starts with: its prefix, as
// HiddenPrefixFor gives it.
std::string HiddenPrefixOf(const std::string& entry);
