// The widget base: its hit test includes the edges; input slots consume nothing by default.
#include "gui/Widget.h"

#include <gtest/gtest.h>

namespace {

class Plain : public Widget {
public:
    using Widget::Widget;
    void draw(Renderer*, FontHandle, SamplerHandle, BlendStateHandle, DepthStateHandle) override {}
};

TEST(Widget, HitTestIncludesEveryEdge) {
    Plain w(10.5f, 20, 30, 40);  // x 10.5 .. 40.5, y 20 .. 60
    struct Case {
        int x, y;
        bool hit;
    } cases[] = {
        {11, 20, true}, {40, 60, true}, {40, 20, true}, {11, 60, true}, {25, 40, true},
        {10, 40, false}, {41, 40, false}, {25, 19, false}, {25, 61, false},
    };
    for (const Case& c : cases) EXPECT_EQ(w.hitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
    Plain exact(0, 0, 100, 50);
    EXPECT_TRUE(exact.hitTest(100, 50));  // the right and bottom edges belong to it
}

TEST(Widget, FreshWidgetIsVisibleEnabledAndTakesNothing) {
    Plain w(0, 0, 10, 10);
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.enabled);
    EXPECT_FALSE(w.capturing);
    EXPECT_FALSE(w.dead);
    EXPECT_FALSE(w.onMouseMove(1, 1));
    EXPECT_FALSE(w.onMouseButton(1, 1, MOUSE_LEFT, true));
    EXPECT_FALSE(w.onMouseWheel(1, 1, 1));
    EXPECT_FALSE(w.onKey(27, true));
    checkMarkTexture = 3;
    panelTexture = 4;
    forgetCachedGuiTextures();
    EXPECT_EQ(checkMarkTexture, -1);
    EXPECT_EQ(panelTexture, -1);
}

}  // namespace
