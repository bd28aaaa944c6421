// The tabbed dialog's input: child placement and dispatch, tab headers, dragging, the close
// button, modal capture, Tab focus cycling and Escape.
#include "gui/CheckBox.h"
#include "gui/Dialog.h"
#include "gui/Label.h"
#include "gui/PushButton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A child that takes what it is told to and logs it.
class Probe : public Widget {
public:
    Probe(float x, float y, float w, float h, std::vector<std::string>* log, const char* name)
        : Widget(x, y, w, h), log(log), name(name) {}
    bool onMouseMove(int, int) override { return note("move", takesMouse); }
    bool onMouseButton(int, int, MouseButton, bool) override { return note("button", takesMouse); }
    bool onMouseWheel(int, int, int) override { return note("wheel", takesMouse); }
    bool onKey(unsigned int, bool) override { return note("key", takesKeys); }
    void onFocus(bool focused) override { note(focused ? "focus" : "blur", true); }
    void draw(Renderer*, FontHandle, SamplerHandle, BlendStateHandle, DepthStateHandle) override {}
    bool note(const char* what, bool result) {
        log->push_back(std::string(name) + " " + what);
        return result;
    }
    std::vector<std::string>* log;
    const char* name;
    bool takesMouse = true, takesKeys = false;
};

// A dialog at (100, 50), 400 x 300: content origin (116, 98), close button (460, 66) 24 x 24.
class DialogInput : public ::testing::Test {
protected:
    Dialog dialog{100, 50, 400, 300, false, true};
    std::vector<std::string> log;
    Probe* add(int tab, float x, float y, const char* name) {
        auto* p = new Probe(x, y, 50, 20, &log, name);
        dialog.addWidget(tab, p);
        return p;
    }
    void click(int x, int y) {
        dialog.onMouseButton(x, y, MOUSE_LEFT, true);
        dialog.onMouseButton(x, y, MOUSE_LEFT, false);
    }
};

TEST_F(DialogInput, ChildrenSitAtTheContentOriginAndFollowADragOfEveryTab) {
    const int first = dialog.addTab("One"), second = dialog.addTab("Two");
    Probe* a = add(first, 0, 0, "a");
    Probe* b = add(second, 10, 20, "b");
    EXPECT_EQ(a->x, 116);
    EXPECT_EQ(a->y, 98);
    EXPECT_EQ(b->x, 126);
    EXPECT_EQ(b->y, 118);
    EXPECT_EQ(dialog.getCloseButton()->x, 460);
    EXPECT_EQ(dialog.getCloseButton()->y, 66);

    // A press on the free panel starts a drag; moves move everything; the release ends it.
    dialog.onMouseButton(300, 300, MOUSE_LEFT, true);
    EXPECT_TRUE(dialog.dragging);
    EXPECT_TRUE(dialog.capturing);
    dialog.onMouseMove(305, 302);
    dialog.onMouseMove(310, 300);
    dialog.onMouseButton(310, 300, MOUSE_LEFT, false);
    EXPECT_FALSE(dialog.dragging);
    EXPECT_EQ(dialog.x, 110);
    EXPECT_EQ(dialog.y, 50);
    EXPECT_EQ(a->x, 126);
    EXPECT_EQ(b->x, 136);
    EXPECT_EQ(b->y, 118);
    EXPECT_EQ(dialog.getCloseButton()->x, 470);
    dialog.onMouseMove(400, 400);
    EXPECT_EQ(dialog.x, 110);
    EXPECT_TRUE(log.empty());  // a drag is the panel's: no child heard of it
}

TEST_F(DialogInput, AReleaseOutsideTheDialogEndsADrag) {
    dialog.addTab("One");
    dialog.onMouseButton(300, 300, MOUSE_LEFT, true);
    dialog.onMouseMove(900, 900);
    dialog.onMouseButton(900, 900, MOUSE_LEFT, false);
    EXPECT_FALSE(dialog.dragging);
    dialog.onMouseMove(950, 950);
    EXPECT_EQ(dialog.x, 700);  // moved with the pointer until the release, not after
}

TEST_F(DialogInput, TabHeaderPressSwitchesThePageWithoutADrag) {
    const int first = dialog.addTab("One"), second = dialog.addTab("Two");
    add(first, 0, 0, "a");
    add(second, 0, 0, "b");
    // Header right edges as the last draw measured them.
    const_cast<Dialog::Tab&>(dialog.getTab(0)).headerRight = 200;
    const_cast<Dialog::Tab&>(dialog.getTab(1)).headerRight = 300;
    dialog.onMouseButton(250, 80, MOUSE_LEFT, true);
    EXPECT_EQ(dialog.currentTab, 1);
    EXPECT_FALSE(dialog.dragging);
    dialog.onMouseButton(250, 80, MOUSE_LEFT, false);
    log.clear();
    click(120, 100);  // the page's child gets it now
    EXPECT_EQ(log, (std::vector<std::string>{"b button", "b button"}));
    // Right of every header is free panel: a drag; the page stays.
    dialog.onMouseButton(350, 80, MOUSE_LEFT, true);
    EXPECT_EQ(dialog.currentTab, 1);
    EXPECT_TRUE(dialog.dragging);
}

TEST_F(DialogInput, ChildDispatchSkipsInvisibleDisabledAndRefusingChildrenAndRaisesTheTaker) {
    const int tab = dialog.addTab("T");
    Probe* bottom = add(tab, 0, 0, "bottom");
    Probe* refusing = add(tab, 0, 0, "refusing");
    Probe* disabled = add(tab, 0, 0, "disabled");
    Probe* hidden = add(tab, 0, 0, "hidden");
    refusing->takesMouse = false;
    disabled->enabled = false;
    hidden->visible = false;
    hidden->capturing = true;  // invisible: no mouse events even while capturing
    dialog.onMouseButton(120, 100, MOUSE_LEFT, true);
    EXPECT_EQ(log, (std::vector<std::string>{"refusing button", "bottom button"}));
    EXPECT_EQ(dialog.focusedChild(), bottom);
    // An invisible top child still gets keys.
    add(tab, 0, 0, "top")->visible = false;
    log.clear();
    dialog.onKey(65, true);
    EXPECT_EQ(log, (std::vector<std::string>{"top key"}));
}

TEST_F(DialogInput, ModalDialogCapturesAfterItsFirstMouseEvent) {
    Dialog modal(0, 0, 100, 100, true, false);
    modal.addTab("Keys");
    EXPECT_FALSE(modal.capturing);
    modal.onMouseButton(50, 50, MOUSE_LEFT, true);
    modal.onMouseButton(50, 50, MOUSE_LEFT, false);
    EXPECT_TRUE(modal.capturing);  // also after the release, also outside
    modal.onMouseButton(500, 500, MOUSE_RIGHT, true);
    EXPECT_TRUE(modal.capturing);
    // A non-modal dialog captures only while its button is held.
    dialog.addTab("Options");
    dialog.onMouseButton(300, 300, MOUSE_LEFT, true);
    EXPECT_TRUE(dialog.capturing);
    dialog.onMouseButton(300, 300, MOUSE_LEFT, false);
    EXPECT_FALSE(dialog.capturing);
}

TEST_F(DialogInput, CloseButtonHidesOrKills) {
    dialog.addTab("T");
    click(470, 75);
    EXPECT_FALSE(dialog.visible);
    EXPECT_FALSE(dialog.dead);
    EXPECT_FALSE(dialog.capturing);  // shown again, it starts out not capturing

    Dialog keys(0, 0, 480, 410, true, false);
    keys.addTab("Keys");
    // Close button at (480 - 16 - 24, 16) = (440, 16).
    keys.onMouseButton(450, 20, MOUSE_LEFT, true);
    EXPECT_TRUE(keys.capturing);
    keys.onMouseButton(450, 20, MOUSE_LEFT, false);
    EXPECT_TRUE(keys.dead);
}

TEST_F(DialogInput, TabCyclesThroughEnabledChildrenInListOrderSkippingLabels) {
    const int tab = dialog.addTab("T");
    Probe* a = add(tab, 0, 0, "A");
    auto* label = new Label(0, 30, 50, 20, "label");
    dialog.addWidget(tab, label);
    Probe* b = add(tab, 0, 60, "B");
    Probe* c = add(tab, 0, 90, "C");
    std::vector<Widget*> focus;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(dialog.onKey(9, true));
        EXPECT_TRUE(dialog.keyboardFocus);
        focus.push_back(dialog.focusedChild());
        dialog.onKey(9, false);
    }
    EXPECT_EQ(focus, (std::vector<Widget*>{a, b, c, a}));
    // Focus moves are reported to both sides; the top child heard each Tab first.
    EXPECT_EQ(log[0], "C key");
    EXPECT_EQ(log[1], "C blur");
    EXPECT_EQ(log[2], "A focus");
    // Another key clears the focus frame; so does a mouse button.
    dialog.onKey(65, true);
    EXPECT_FALSE(dialog.keyboardFocus);
    dialog.onKey(9, true);
    dialog.onMouseButton(0, 0, MOUSE_LEFT, true);
    EXPECT_FALSE(dialog.keyboardFocus);
}

TEST_F(DialogInput, EscapeClosesUnlessTheFocusedChildTakesIt) {
    const int tab = dialog.addTab("T");
    Probe* child = add(tab, 0, 0, "child");
    child->takesKeys = true;
    EXPECT_TRUE(dialog.onKey(27, true));
    EXPECT_TRUE(dialog.visible);
    child->takesKeys = false;
    EXPECT_FALSE(dialog.onKey(27, false));  // releases never close
    EXPECT_TRUE(dialog.onKey(27, true));
    EXPECT_FALSE(dialog.visible);

    Dialog keys(0, 0, 480, 410, true, false);
    keys.addTab("Keys");
    EXPECT_TRUE(keys.onKey(27, true));
    EXPECT_TRUE(keys.dead);
    Dialog noTabs(0, 0, 10, 10, false, true);
    EXPECT_FALSE(noTabs.onKey(27, true));
    EXPECT_TRUE(noTabs.onMouseMove(5, 5));
}

}  // namespace
