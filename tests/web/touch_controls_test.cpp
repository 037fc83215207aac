// The touch play controls: which finger becomes the stick or the look drag, and what the stick gives.
#include <gtest/gtest.h>

#include "shell/media/touch_controls.h"

namespace ms::shell {
namespace {

const Vec2 kScreen(1000, 500);  // stick radius 55 px

TEST(TouchControls, LeftThumbIsTheStickRightFingerLooks) {
    TouchControls t;
    EXPECT_TRUE(t.down(1, Vec2(200, 400), kScreen));
    EXPECT_TRUE(t.stickShown());
    EXPECT_FALSE(t.down(2, Vec2(100, 300), kScreen));  // one stick at a time
    EXPECT_TRUE(t.down(3, Vec2(800, 200), kScreen));
    EXPECT_FALSE(t.down(4, Vec2(900, 100), kScreen));  // and one look finger
    EXPECT_EQ(t.moved(3, Vec2(830, 190)), Vec2(30, -10));
    EXPECT_EQ(t.moved(3, Vec2(835, 190)), Vec2(5, 0));
    EXPECT_EQ(t.moved(1, Vec2(200, 300)), Vec2(0));  // the stick's finger does not look
    EXPECT_FALSE(t.up(2));
    EXPECT_TRUE(t.up(3));
    EXPECT_EQ(t.moved(3, Vec2(0, 0)), Vec2(0));
    EXPECT_TRUE(t.up(1));
    EXPECT_FALSE(t.any());
    EXPECT_EQ(t.stick(), Vec2(0));
}

TEST(TouchControls, StickDeflection) {
    struct Case {
        Vec2 drag;  // from where the thumb landed, pixels
        Vec2 want;
    };
    const float r = kScreen.y * TouchControls::kStickRadius;
    const float dz = TouchControls::kDeadZone;
    const Case cases[] = {
        {Vec2(0), Vec2(0)},
        {Vec2(r * dz * 0.9f, 0), Vec2(0)},          // inside the dead zone
        {Vec2(r, 0), Vec2(1, 0)},                   // full right
        {Vec2(0, -r), Vec2(0, 1)},                  // up on screen is forward
        {Vec2(0, 3 * r), Vec2(0, -1)},              // past the rim: held at full
        {Vec2(r * (0.5f + dz / 2), 0), Vec2(0.5f, 0)},  // half-way past the dead zone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.drag.x << "," << c.drag.y);
        TouchControls t;
        ASSERT_TRUE(t.down(7, Vec2(100, 250), kScreen));
        t.moved(7, Vec2(100, 250) + c.drag);
        EXPECT_NEAR(t.stick().x, c.want.x, 1e-4);
        EXPECT_NEAR(t.stick().y, c.want.y, 1e-4);
        EXPECT_LE(glm::length(t.stick()), 1.0f + 1e-5f);
    }
}

}  // namespace
}  // namespace ms::shell
