// The Microsoft C runtime's rand(): the baked and generated volumes depend on its exact sequence,
// which glibc's rand does not give. One state for the whole process, starting at 1 and never seeded
// by the system; the noise tables and the light bake draw from it in turn.
#pragma once

// Next value in 0..32767: state = state * 214013 + 2531011 (mod 2^32), result bits 16..30.
int crtRand();
// Sets the state, as the runtime's srand does. The system itself never calls it; tests do.
void crtSeed(unsigned seed);
