// The serial light bake: the reference the parallel bake is checked against.
#include "tests/reference/ReferenceBake.h"

#include "level/BspTree.h"

#include <cstddef>
#include <cstdint>

void bakeLightVisibilitySerial(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos,
                               const vec3 offsets[LIGHT_SAMPLE_COUNT], int size, std::uint8_t* out) {
    // The divisor size - 1 puts voxel 0 at min and the last voxel at max, so size must be at least
    // 2. With size 5, x = 1 lies a quarter of the way along.
    const float last = float(size - 1);
    for (int z = 0; z < size; ++z) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                vec3 sample = min + (vec3(float(x), float(y), float(z)) / last) * (max - min);
                // Each push starts from where the previous one left the sample, so their order
                // affects the result.
                bsp.pushPointOut(sample, 9.9f);
                bsp.pushPointOut(sample, 9.8f);
                bsp.pushPointOut(sample, 9.7f);
                int count = 0;
                if (bsp.isInFreeSpace(sample)) {
                    for (int k = 0; k < LIGHT_SAMPLE_COUNT; ++k)
                        if (!bsp.isSegmentBlocked(sample, lightPos + offsets[k])) ++count;
                }
                // x runs fastest: with size 4, voxel (1, 2, 3) goes to byte (3 * 4 + 2) * 4 + 1 =
                // 57.
                out[(std::size_t(z) * std::size_t(size) + std::size_t(y)) * std::size_t(size) + std::size_t(x)] =
                    std::uint8_t(count);
            }
        }
    }
}

