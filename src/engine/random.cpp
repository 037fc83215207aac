#include "engine/random.h"

#include <algorithm>
#include <glm/geometric.hpp>

namespace ms {

Random::Random(std::uint64_t seed) : engine_(seed) {}

Random::Random() {
    std::random_device rd;
    engine_.seed((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
}

void Random::seed(std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    engine_.seed(seed);
}

std::uint64_t Random::next() {
    return engine_();
}

// Lemire's multiply-and-reject: unbiased and needs no division on the common path.
std::uint64_t Random::belowLocked(std::uint64_t n) {
    unsigned __int128 m = static_cast<unsigned __int128>(next()) * n;
    auto low = static_cast<std::uint64_t>(m);
    if (low < n) {
        std::uint64_t threshold = -n % n;
        while (low < threshold) {
            m = static_cast<unsigned __int128>(next()) * n;
            low = static_cast<std::uint64_t>(m);
        }
    }
    return static_cast<std::uint64_t>(m >> 64);
}

int Random::below(int n) {
    if (n <= 0) return 0;
    std::lock_guard lock(mutex_);
    return static_cast<int>(belowLocked(static_cast<std::uint64_t>(n)));
}

int Random::range(int lo, int hiExclusive) {
    if (hiExclusive <= lo) return lo;
    auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hiExclusive) - lo);
    std::lock_guard lock(mutex_);
    return static_cast<int>(lo + static_cast<std::int64_t>(belowLocked(span)));
}

// 24 random bits over 2^24 - 1 steps: every value is exact in a float and both 0 and 1 occur.
float Random::unitLocked() {
    constexpr float kSteps = static_cast<float>((1u << 24) - 1);
    return static_cast<float>(next() >> 40) / kSteps;
}

float Random::unit() {
    std::lock_guard lock(mutex_);
    return unitLocked();
}

float Random::rangeFloat(float lo, float hi) {
    float u = unit();
    float v = lo + (hi - lo) * u;
    // Rounding may step just outside the bounds; keep the promise that both ends are inclusive limits.
    return std::clamp(v, std::min(lo, hi), std::max(lo, hi));
}

glm::vec3 Random::insideUnitSphere() {
    std::lock_guard lock(mutex_);
    for (;;) {
        glm::vec3 p(unitLocked() * 2.f - 1.f, unitLocked() * 2.f - 1.f, unitLocked() * 2.f - 1.f);
        if (glm::dot(p, p) <= 1.f) return p;
    }
}

std::uint64_t Random::bits() {
    std::lock_guard lock(mutex_);
    return next();
}

Random& random() {
    static Random r;
    return r;
}

}  // namespace ms
