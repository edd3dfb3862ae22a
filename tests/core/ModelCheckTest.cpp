// The job against an independent model of the target over generated cases: every
// boundary of the layout, and random sizes and contents, with and without the marker.
// Reproducible: a failure prints its seed; PALVORIN_MODEL_SEED runs that seed again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

#include "core/Reliability.h"
#include "core/TestFiles.h"

namespace {

uint64_t MasterSeed() {
  const char* chosen = std::getenv("PALVORIN_MODEL_SEED");
  return chosen != nullptr ? std::strtoull(chosen, nullptr, 0) : 20261222;
}

struct GeneratedCase {
  size_t originalSize;
  size_t downsampledSize;
  bool marker;  // whether the original starts with "S"
  uint64_t seed;
};

std::string Describe(const GeneratedCase& c) {
  std::ostringstream text;
  text << c.originalSize << "-byte original " << (c.marker ? "with" : "without") << " the marker, "
       << c.downsampledSize << "-byte downsampled, contents seed " << c.seed;
  return text.str();
}

class ModelCheckTest : public ::testing::Test {
 protected:
  TempDir dir;
  ErrorBoxRecorder errorBoxes;

  // Runs one case through a real job and compares everything it left behind.
  void Check(const GeneratedCase& c) {
    std::mt19937_64 random(c.seed);
    Bytes original = RandomBytes(c.originalSize, random);
    if (!original.empty()) {
      if (c.marker)
        original[0] = 'S';
      else if (original[0] == 'S')
        original[0] = static_cast<uint8_t>(random() % 0x53);
    }
    const Bytes downsampled = RandomBytes(c.downsampledSize, random);
    const RepairPaths paths = dir.JobPaths();
    WriteBytes(paths.original, original);
    WriteBytes(paths.downsampled, downsampled);
    // The target of the case before, if it had one: a rejected original keeps it.
    const std::optional<Bytes> before = BytesIfAny(paths.target);

    const auto record = RunJob(paths);

    EXPECT_EQ(record->log, ModelAccepts(original) ? kSuccessLines : kRejectedLog);
    EXPECT_TRUE(errorBoxes.Boxes().empty());
    if (ModelAccepts(original)) {
      EXPECT_EQ(CompareWithModel(ReadBytes(paths.target), original, downsampled), "");
    } else {
      EXPECT_TRUE(BytesIfAny(paths.target) == before) << "a rejected original changed the target";
    }
    EXPECT_EQ(EntriesIn(dir.path()).size(), BytesIfAny(paths.target) ? 3u : 2u)
        << "something was left beside the files";
    EXPECT_TRUE(ReadBytes(paths.original) == original) << "the original was changed";
    EXPECT_TRUE(ReadBytes(paths.downsampled) == downsampled) << "the downsampled file was changed";
    for (const std::string& path : {paths.original, paths.downsampled, paths.target})
      EXPECT_TRUE(IsReleased(path)) << path << " is still held";
  }

  void CheckAll(const std::vector<GeneratedCase>& cases, uint64_t seed) {
    for (size_t i = 0; i < cases.size() && !HasFailure(); ++i) {
      SCOPED_TRACE("case " + std::to_string(i) + " of seed " + std::to_string(seed) + " (" +
                   Describe(cases[i]) +
                   "); rerun with PALVORIN_MODEL_SEED=" + std::to_string(seed));
      Check(cases[i]);
    }
  }
};

TEST_F(ModelCheckTest, EverySizeOnAndAroundTheBoundaries) {
  const uint64_t seed = MasterSeed();
  std::mt19937_64 seeds(seed);
  const size_t originals[] = {1, 2, 2047, 2048, 2049, 6144, 12287, 12288, 12289, 30000};
  const size_t downsampleds[] = {0,    1,    2047,  2048,  6143,  6144,  6145, 8191,
                                 8192, 8193, 16383, 16384, 16385, 26623, 26625};
  std::vector<GeneratedCase> cases;
  for (const size_t originalSize : originals)
    for (const size_t downsampledSize : downsampleds)
      cases.push_back({originalSize, downsampledSize, true, seeds()});
  // Rejected originals of every kind of size, the empty one among them.
  for (const size_t originalSize : {size_t{0}, size_t{1}, size_t{12288}, size_t{30000}})
    for (const size_t downsampledSize : {size_t{0}, size_t{6145}, size_t{8192}})
      cases.push_back({originalSize, downsampledSize, false, seeds()});

  ReportFigure("Model check", "sizes on and around every boundary of the layout", cases.size());
  CheckAll(cases, seed);
}

TEST_F(ModelCheckTest, RandomSizesAndContentsUpToFourMebibytes) {
  const uint64_t seed = MasterSeed();
  std::mt19937_64 random(seed + 1);
  // Sizes spread evenly over their number of digits, so small and large files both
  // come up often; one original in eight lacks the marker.
  const auto sizeUpTo = [&random](double largest) {
    std::uniform_real_distribution<double> exponent(0.0, std::log2(largest));
    return static_cast<size_t>(std::exp2(exponent(random)));
  };
  std::vector<GeneratedCase> cases;
  for (int i = 0; i < 200; ++i) {
    const size_t originalSize = sizeUpTo(1 << 20);
    const size_t downsampledSize = i % 10 == 0 ? 0 : sizeUpTo(4 << 20);
    cases.push_back({originalSize, downsampledSize, random() % 8 != 0, random()});
  }

  ReportFigure("Model check", "random sizes up to 4 MiB and random contents, seeded", cases.size());
  CheckAll(cases, seed);
}

}  // namespace
