// Start-up: the program shows its window and ends with status 0 when closed.
#include <gtest/gtest.h>

#include "ui/UiTest.h"

namespace {

TEST(StartUp, ShowsItsWindowAndEndsWithStatusZero) {
  Palvorin app;
  EXPECT_TRUE(IsWindowVisible(app.Main()));
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
