/*
 * Checks that the seeded random source repeats its sequence, keeps to its ranges and spreads its
 * values evenly. Every generator here gets a fixed seed, so the statistical checks give the same
 * result on each run instead of failing now and then. The process-wide source is shared state and
 * is reseeded before each use.
 */
#include "engine/random.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <glm/geometric.hpp>

namespace ms {
namespace {

// One draw of every kind, so that a sequence covers them all.
std::vector<double> drawAll(Random& r) {
    // The kinds are interleaved, so one that consumed a different number of raw outputs would
    // shift all that follows.
    std::vector<double> out;
    for (int i = 0; i < 50; ++i) {
        out.push_back(r.below(1000));
        out.push_back(r.range(-50, 50));
        out.push_back(r.rangeFloat(-2.f, 3.f));
        out.push_back(r.unit());
        glm::vec3 p = r.insideUnitSphere();
        out.insert(out.end(), {p.x, p.y, p.z});
    }
    return out;
}

TEST(RandomTest, SameSeedRepeatsTheRun) {
    Random a(42), b(7);
    // b began with another seed, so reseeding must leave no trace of it.
    b.seed(42);
    EXPECT_EQ(drawAll(a), drawAll(b));

    Random c(43);
    // a has already been drawn from; this rewinds it to the start.
    a.seed(42);
    EXPECT_NE(drawAll(a), drawAll(c));

    // The process-wide source reseeds the same way.
    random().seed(42);
    auto first = drawAll(random());
    random().seed(42);
    EXPECT_EQ(drawAll(random()), first);
}

TEST(RandomTest, EngineIsTheStandardOne) {
    // The standard fixes the 10000th output of a default-seeded mt19937_64; a seed therefore means the same
    // sequence on every build.
    Random r(5489);
    std::uint64_t v = 0;
    for (int i = 0; i < 10000; ++i) v = r.bits();
    EXPECT_EQ(v, 9981545732273789042ull);
}

TEST(RandomTest, IntegersStayInTheirRange) {
    Random r(1);
    struct Case {
        int lo, hi;
    };
    // The high end is excluded, so {0, 1} can only give 0. The span from INT_MIN to INT_MAX is
    // 4294967295, too wide for an int.
    for (Case c :
         {Case{0, 1}, Case{0, 3}, Case{-5, 5}, Case{10, 11}, Case{INT_MIN, INT_MAX}, Case{-3, 1000000}}) {
        for (int i = 0; i < 2000; ++i) {
            int v = r.range(c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            ASSERT_LT(v, c.hi);
        }
    }
    for (int n : {1, 2, 7, 100}) {
        for (int i = 0; i < 2000; ++i) {
            int v = r.below(n);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, n);
        }
    }
}

TEST(RandomTest, EmptyRangesGiveTheirLowEnd) {
    Random r(1);
    EXPECT_EQ(r.below(0), 0);
    EXPECT_EQ(r.below(-4), 0);
    EXPECT_EQ(r.range(5, 5), 5);
    // With the bounds reversed the first one is returned, not the smaller; rangeFloat, by
    // contrast, takes them in either order.
    EXPECT_EQ(r.range(5, 2), 5);
    EXPECT_EQ(r.rangeFloat(2.5f, 2.5f), 2.5f);
}

TEST(RandomTest, IntegersAreUniform) {
    Random r(2024);
    std::array<int, 10> counts{};
    constexpr int kDraws = 100000;
    for (int i = 0; i < kDraws; ++i) ++counts[static_cast<std::size_t>(r.below(10))];
    for (int c : counts) {
        // Each digit is expected 10000 times, and must land strictly between 9500 and 10500.
        EXPECT_GT(c, kDraws / 10 * 95 / 100);
        EXPECT_LT(c, kDraws / 10 * 105 / 100);
    }
}

TEST(RandomTest, FloatsStayInsideBothEnds) {
    Random r(3);
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 20000; ++i) {
        float u = r.unit();
        ASSERT_GE(u, 0.f);
        ASSERT_LE(u, 1.f);
        float v = r.rangeFloat(-1.5f, 0.25f);
        ASSERT_GE(v, -1.5f);
        ASSERT_LE(v, 0.25f);
        float w = r.rangeFloat(10.f, -10.f);  // bounds in either order
        ASSERT_GE(w, -10.f);
        ASSERT_LE(w, 10.f);
        lo = std::min(lo, u);
        hi = std::max(hi, u);
    }
    // Staying in range is not enough: the draws must also come close to both ends.
    EXPECT_LT(lo, 0.001f);
    EXPECT_GT(hi, 0.999f);
}

TEST(RandomTest, SpherePointsFillTheBall) {
    Random r(9);
    glm::vec3 sum(0.f);
    int outerShell = 0;
    constexpr int kDraws = 20000;
    for (int i = 0; i < kDraws; ++i) {
        glm::vec3 p = r.insideUnitSphere();
        float len = glm::length(p);
        ASSERT_LE(len, 1.0001f);
        sum += p;
        outerShell += len > 0.7937f;  // the outer half of the ball's volume (0.5^(1/3))
    }
    // Points spread evenly around the centre average out near zero.
    EXPECT_LT(glm::length(sum / float(kDraws)), 0.02f);
    // Drawing the radius evenly would put only about 21% of the points in this shell.
    EXPECT_NEAR(outerShell / double(kDraws), 0.5, 0.02);
}

}  // namespace
}  // namespace ms
