#include "util/CrtRandom.h"

#include <gtest/gtest.h>

namespace {

TEST(CrtRandom, ReproducesTheRuntimeSequenceFromStateOne) {
    crtSeed(1);
    const int want[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int w : want) EXPECT_EQ(w, crtRand());
    // The state carries on across calls and stays in 0..32767.
    for (int i = 0; i < 100000; i++) {
        const int v = crtRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
    crtSeed(1);
    EXPECT_EQ(41, crtRand());
}

}  // namespace
