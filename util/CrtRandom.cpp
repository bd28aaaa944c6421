/*
 * Steps one shared generator: from state 1, 2745024 >> 16 gives 41.
 */
#include "util/CrtRandom.h"

#include <cstdint>

namespace {
uint32_t state = 1;
}

int crtRand() {
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
}

void crtSeed(unsigned seed) { state = seed; }
