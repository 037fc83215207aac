#pragma once
// The game's one source of randomness. Seeded from the system at start; tests and --seed call seed() so a
// run repeats exactly. The draws are computed here from the raw 64-bit engine output (not through the
// standard distributions, whose results differ between standard libraries), so a seed gives the same
// sequence on every build.
#include <cstdint>
#include <glm/vec3.hpp>
#include <mutex>
#include <random>

namespace ms {

class Random {
public:
    explicit Random(std::uint64_t seed);
    Random();  // seeded from std::random_device

    void seed(std::uint64_t seed);

    // Uniform int in [0, n); 0 when n <= 0.
    int below(int n);
    // Uniform int in [lo, hiExclusive); lo when hiExclusive <= lo.
    int range(int lo, int hiExclusive);
    // Uniform float between lo and hi, both included (in either order).
    float rangeFloat(float lo, float hi);
    // Uniform float in [0, 1], both included.
    float unit();
    // Uniform point in the ball of radius 1.
    glm::vec3 insideUnitSphere();
    // Raw 64 random bits.
    std::uint64_t bits();

private:
    std::uint64_t next();  // caller holds mutex_
    float unitLocked();
    std::uint64_t belowLocked(std::uint64_t n);

    std::mutex mutex_;
    std::mt19937_64 engine_;
};

// The process-wide source.
Random& random();

}  // namespace ms
