// A real OpenGL context for renderer tests: the headless platform, a hidden window of the given
// client size with a double-buffered RGBA8/depth-24 format, a compatibility context made current
// and the extensions loaded on it.
#pragma once

#include "platform/Platform.h"

#include <gtest/gtest.h>

class GLTestContext : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Client size of the test window.
    virtual int windowWidth() const { return 64; }
    virtual int windowHeight() const { return 64; }

    WindowHandle window = nullptr;
    DeviceContextHandle dc = nullptr;
    GLContextHandle context = nullptr;
};
