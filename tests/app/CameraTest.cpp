// Camera controls: movement from held bindings at the default speed, the basis of the angles.
#include "AppTestSupport.h"

#include "app/Camera.h"

#include <cmath>

namespace {

using Camera = HeadlessAppTest;

constexpr float kPi = 3.14159265f;

void expectNear(const vec3& actual, const vec3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Holds the keys for one second at 60 frames per second and returns where the camera went.
vec3 fly(TestApp& a, std::initializer_list<int> held, float pitch = 0, float yaw = 0) {
    // Each flight starts from the start view, so cases don't add up. The angles are set afterwards
    // because the reset clears them.
    a.resetCamera();
    a.wx = pitch;
    a.wy = yaw;
    for (int key : held) a.keys[key] = 1;
    for (int i = 0; i < 60; ++i) {
        a.frameTime = 1.0f / 60;
        a.applyMovementKeys();
    }
    // The key table belongs to the application and lasts between flights, so a key left at 1 would
    // also move the next case.
    for (int key : held) a.keys[key] = 0;
    return a.camPos;
}

TEST(CameraBasis, AxesAtZeroAndLookingDown) {
    CameraBasis zero = cameraBasis(0, 0);
    expectNear(zero.side, vec3(1, 0, 0), 1e-6f);
    expectNear(zero.up, vec3(0, 1, 0), 1e-6f);
    expectNear(zero.forward, vec3(0, 0, 1), 1e-6f);
    // Positive pitch looks down: at a quarter turn forward is -y, and the camera's up has tipped
    // over to +z.
    CameraBasis down = cameraBasis(kPi / 2, 0);
    expectNear(down.forward, vec3(0, -1, 0), 1e-6f);
    expectNear(down.up, vec3(0, 0, 1), 1e-6f);
    // Positive yaw turns left, from +z towards -x.
    CameraBasis turned = cameraBasis(0, kPi / 2);
    expectNear(turned.forward, vec3(-1, 0, 0), 1e-6f);
    expectNear(turned.side, vec3(0, 0, 1), 1e-6f);
}

TEST_F(Camera, HeldBindingsMoveAtSpeedPerSecond) {
    AppRecord record;
    TestApp a(record);
    // Has to run before the table below, which copies the bindings. The sandbox's registry is
    // empty, so these are the defaults.
    a.readSettings();
    // Two keys at right angles share the speed of 1000 per second: about 707 along each axis,
    // still 1000 along the diagonal.
    const float d = 1000.0f / std::sqrt(2.0f);
    struct Case {
        const char* what;
        std::initializer_list<int> keys;
        float pitch;
        vec3 expected;
    } cases[] = {
        {"forward", {a.forwardKey}, 0, vec3(0, 0, 1000)},
        {"backward", {a.backwardKey}, 0, vec3(0, 0, -1000)},
        {"left and right cancel", {a.leftKey, a.rightKey}, 0, vec3(0, 0, 0)},
        {"forward and right, normalised", {a.forwardKey, a.rightKey}, 0, vec3(d, 0, d)},
        {"up follows the camera's up", {a.upKey}, kPi / 2, vec3(0, 0, 1000)},
        {"forward looking straight down", {a.forwardKey}, kPi / 2, vec3(0, -1000, 0)},
        {"nothing held", {}, 0, vec3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tolerance takes up the rounding of sixty float additions.
        expectNear(fly(a, c.keys, c.pitch), c.expected, 0.05f);
    }
}

TEST_F(Camera, BindingOutsideTheKeyTableIsNeverHeld) {
    AppRecord record;
    TestApp a(record);
    a.readSettings();
    // One code lies before the table and one past its end. fly holds no key here, so movement
    // could only come from reading outside the table.
    a.forwardKey = -5;
    a.backwardKey = 70000;
    EXPECT_EQ(fly(a, {}).z, 0.0f);
}

TEST_F(Camera, ResetKeyRestoresTheApplicationsStartView) {
    AppRecord record;
    TestApp a(record);
    a.readSettings();
    a.camPos = vec3(5, 6, 7);
    a.wx = 4;
    a.wy = -3;
    EXPECT_TRUE(a.onKey(unsigned(a.resetKey), true));
    expectNear(a.camPos, vec3(0, 0, 0), 0);
    EXPECT_EQ(a.wx, 0);
    EXPECT_EQ(a.wy, 0);
    // The key has to go through the virtual resetCamera, so that an application's own start view
    // is the one restored.
    EXPECT_EQ(record.count("resetCamera"), 1);
}

}  // namespace
