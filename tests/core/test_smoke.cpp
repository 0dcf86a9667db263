/*
 * Checks that the core links and lists 17 convertible kinds.
 */
#include <gtest/gtest.h>
#include "core/converter.h"
TEST(Smoke, Links) { EXPECT_EQ(tolvane::CONVERTIBLE_KINDS.size(), 17u); }
