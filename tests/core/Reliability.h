// Shared pieces of the tests that try to break the repair: a comparison with the
// model of the target (TestFiles.h), checks that files are released and untouched, and the figure
// lines that docs/reliability.md is made from.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/TestFiles.h"

// "" when `target` is what the model says, otherwise where and how it differs.
std::string CompareWithModel(const Bytes& target, const Bytes& original, const Bytes& downsampled);

// Random bytes from a seeded generator.
Bytes RandomBytes(size_t size, std::mt19937_64& random);

// True when the file can be held again, i.e. no job holds it any more; a name with no
// file behind it holds nothing.
bool IsReleased(const std::string& path);

// The bytes of the file at `path`, or nothing when there is none.
std::optional<Bytes> BytesIfAny(const std::string& path);

// One line of the reliability figures: what was tried and on how many cases. The
// report script collects these lines from the tests' output.
void ReportFigure(const std::string& area, const std::string& what, size_t cases);

// Waits for a job's end, but not for ever: false if it has not ended in time, so a
// deadlock fails the test instead of hanging it.
bool EndsInTime(StartedJob& job);
