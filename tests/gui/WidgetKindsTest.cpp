// Input rules of the simple widget kinds: when a push button clicks, how a key button takes its
// key, when a check box toggles, the slider's usable track, and labels that never take input.
#include "gui/CheckBox.h"
#include "gui/Dialog.h"
#include "gui/Label.h"
#include "gui/PushButton.h"
#include "gui/Slider.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives push buttons, key buttons, check boxes, sliders and labels with made-up input and checks
// what they consume, report and keep. The observers append to a vector on every callback, so its
// length counts the notifications and its contents give their order. The button and check box
// tables describe input as Event rows, which send passes to the widget one by one; their order
// matters, since a click needs a press before its release. The slider tests call the handlers
// directly, and the label test goes through a Dialog to see which widget receives a click.
struct Clicks : ButtonObserver {
    void buttonPressed(PushButton* b) override { pressedBy.push_back(b); }
    std::vector<PushButton*> pressedBy;
};

struct Toggles : CheckBoxObserver {
    void checkBoxToggled(CheckBox* box) override { states.push_back(box->isChecked()); }
    std::vector<bool> states;
};

struct Moves : SliderObserver {
    void sliderMoved(Slider* s) override { values.push_back(s->getValue()); }
    std::vector<float> values;
};

// A mouse or key event as a table row.
struct Event {
    enum Kind { MOUSE, KEY } kind;
    int x, y;  // mouse position
    unsigned key;
    bool pressed;
    MouseButton button = MOUSE_LEFT;
};
Event mouse(int x, int y, bool pressed, MouseButton b = MOUSE_LEFT) { return {Event::MOUSE, x, y, 0, pressed, b}; }
Event key(unsigned k, bool pressed) { return {Event::KEY, 0, 0, k, pressed}; }
// Returns the handler's answer, true when the widget consumed the event; the table loops ignore it
// and check the resulting state.
bool send(Widget& w, const Event& e) {
    return e.kind == Event::MOUSE ? w.onMouseButton(e.x, e.y, e.button, e.pressed) : w.onKey(e.key, e.pressed);
}

// The edges count as inside: 10 + 100 = 110 and 10 + 30 = 40, so a release at (110, 40) still
// clicks. A left mouse press captures until its release, while Space and Enter set pressed without
// capturing.
TEST(PushButton, ClicksOnlyOnAReleaseOverIt) {
    // Button at (10, 10) 100 x 30.
    struct Case {
        const char* what;
        std::vector<Event> events;
        int clicks;
        bool pressedAfter, capturingAfter;
    } cases[] = {
        {"press and release inside", {mouse(20, 20, true), mouse(20, 20, false)}, 1, false, false},
        {"dragged off and released outside", {mouse(20, 20, true), mouse(200, 20, false)}, 0, false, false},
        {"released on the right edge", {mouse(20, 20, true), mouse(110, 40, false)}, 1, false, false},
        {"held", {mouse(20, 20, true)}, 0, true, true},
        {"right button", {mouse(20, 20, true, MOUSE_RIGHT), mouse(20, 20, false, MOUSE_RIGHT)}, 0, false, false},
        {"Space press then release", {key(32, true), key(32, false)}, 1, false, false},
        {"Enter press then release", {key(13, true), key(13, false)}, 1, false, false},
        {"Space release without a press", {key(32, false)}, 0, false, false},
        {"Space held shows it pressed", {key(32, true)}, 0, true, false},
    };
    for (const Case& c : cases) {
        PushButton b(10, 10, 100, 30, "OK");
        Clicks clicks;
        b.listener = &clicks;
        for (const Event& e : c.events) send(b, e);
        EXPECT_EQ(int(clicks.pressedBy.size()), c.clicks) << c.what;
        EXPECT_EQ(b.pressed, c.pressedAfter) << c.what;
        EXPECT_EQ(b.capturing, c.capturingAfter) << c.what;
    }
}

TEST(PushButton, RepeatedStatesAndOtherKeysAreNotConsumed) {
    PushButton b(0, 0, 10, 10, "x");
    EXPECT_FALSE(b.onMouseButton(5, 5, MOUSE_LEFT, false));  // not pressed: a release is a repeat
    EXPECT_TRUE(b.onMouseButton(5, 5, MOUSE_LEFT, true));
    EXPECT_FALSE(b.onMouseButton(5, 5, MOUSE_LEFT, true));
    EXPECT_FALSE(b.onKey(65, true));
    // Without a listener the release still ends the press.
    EXPECT_TRUE(b.onMouseButton(5, 5, MOUSE_LEFT, false));
    EXPECT_FALSE(b.pressed);
}

// A completed click starts the wait, and the next key event, press or release, writes its code
// through the binding pointer. Escape ends the wait without writing. In the last row, the Space
// release that completes the click must not itself be taken as the key, or the binding would be 32
// instead of 112.
TEST(KeyButton, WaitsForTheNextKeyAndTakesIt) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        int binding;  // starts at 65
        bool waiting, capturing, recoloured;
    } cases[] = {
        {"clicked: waits and keeps capturing", {mouse(5, 5, true), mouse(5, 5, false)}, 65, true, true, false},
        {"then W", {mouse(5, 5, true), mouse(5, 5, false), key(87, true)}, 87, false, false, true},
        {"then a key release counts too", {mouse(5, 5, true), mouse(5, 5, false), key(112, false)}, 112, false, false, true},
        {"then Escape keeps the binding", {mouse(5, 5, true), mouse(5, 5, false), key(27, true)}, 65, false, false, false},
        {"released outside: no wait, no capture", {mouse(5, 5, true), mouse(50, 5, false)}, 65, false, false, false},
        {"keys while not waiting", {key(87, true)}, 65, false, false, false},
        {"Space click then F1", {key(32, true), key(32, false), key(112, true)}, 112, false, false, true},
    };
    for (const Case& c : cases) {
        // The button writes here through the pointer, so the variable is declared first and
        // outlives it.
        int binding = 65;
        KeyButton b(0, 0, 20, 20, "Forward", &binding);
        for (const Event& e : c.events) send(b, e);
        EXPECT_EQ(binding, c.binding) << c.what;
        EXPECT_EQ(b.waiting, c.waiting) << c.what;
        EXPECT_EQ(b.capturing, c.capturing) << c.what;
        // The face turns purple only once a key has been taken; cancelling with Escape leaves it
        // blue.
        const float purple[4] = {0.5f, 0.1f, 1.0f, 1.0f}, blue[4] = {0.5f, 0.75f, 1.0f, 1.0f};
        const float* expected = c.recoloured ? purple : blue;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(b.color[i], expected[i]) << c.what;
    }
}

TEST(KeyButton, ClickNotifiesTheListenerAndTheWaitingKeyIsAlwaysTaken) {
    int binding = 0;
    KeyButton b(0, 0, 20, 20, "Left", &binding);
    Clicks clicks;
    b.listener = &clicks;
    b.onMouseButton(5, 5, MOUSE_LEFT, true);
    b.onMouseButton(5, 5, MOUSE_LEFT, false);
    // The click is reported as soon as it completes, while the key is still to be chosen.
    EXPECT_EQ(clicks.pressedBy.size(), 1u);
    EXPECT_TRUE(b.onKey(200, true));  // any key, even one no other widget takes
    EXPECT_EQ(binding, 200);
}

// The toggle happens on the press, so the release after it reports nothing. No row leaves the box
// capturing, even with the mouse button still held.
TEST(CheckBox, TogglesOncePerLeftPress) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<bool> reported;
    } cases[] = {
        {"press held then released", {mouse(1, 1, true), mouse(1, 1, false)}, {true}},
        {"two presses", {mouse(1, 1, true), mouse(1, 1, false), mouse(1, 1, true)}, {true, false}},
        {"right button", {mouse(1, 1, true, MOUSE_RIGHT), mouse(1, 1, false, MOUSE_RIGHT)}, {}},
        {"Space press and release", {key(32, true), key(32, false)}, {true}},
        {"Enter", {key(13, true)}, {true}},
        {"other keys", {key(65, true)}, {}},
    };
    for (const Case& c : cases) {
        CheckBox box(0, 0, 100, 36, "Invert", false);
        Toggles toggles;
        box.listener = &toggles;
        for (const Event& e : c.events) send(box, e);
        EXPECT_EQ(toggles.states, c.reported) << c.what;
        // The last reported state must also be the final one; with no report the box keeps its
        // initial false.
        EXPECT_EQ(box.isChecked(), c.reported.empty() ? false : c.reported.back()) << c.what;
        EXPECT_FALSE(box.capturing) << c.what;
    }
    CheckBox box(0, 0, 100, 36, "x", true);
    // Consumed does not mean toggled: a right press and a Space release are taken although neither
    // toggles a box in the table above.
    EXPECT_TRUE(box.onMouseButton(1, 1, MOUSE_RIGHT, true));
    EXPECT_TRUE(box.onKey(32, false));
    EXPECT_FALSE(box.onKey(65, true));
}

// The position is clamped to the track, then mapped linearly onto the range. A press at 250 is
// (250 - 112) / 276 = 0.5 of the way, giving 0.0005 + 0.0095 x 0.5 = 0.00525; 50 and 100 lie
// before the track and give the minimum.
TEST(Slider, TrackStartsAndEndsHalfAHeightFromTheEnds) {
    // 300 x 24 at x = 100: the track runs from 112 to 388.
    struct Case {
        std::vector<int> xs;  // press at the first, drag through the rest
        float value;
    } cases[] = {
        {{100}, 0.0005f}, {{112}, 0.0005f}, {{50}, 0.0005f}, {{388}, 0.01f}, {{420}, 0.01f},
        {{250}, 0.0005f + (0.01f - 0.0005f) * (138.0f / 276.0f)},
        {{250, 1000}, 0.01f},  // dragged beyond the slider keeps the limit
        {{250, -1000}, 0.0005f},
    };
    for (const Case& c : cases) {
        Slider s(100, 200, 300, 24, 0.0005f, 0.01f, 0.003f);
        Moves moves;
        s.listener = &moves;
        s.onMouseButton(c.xs[0], 210, MOUSE_LEFT, true);
        // y = 900 is far below the slider: a drag in progress follows x alone.
        for (std::size_t i = 1; i < c.xs.size(); ++i) EXPECT_TRUE(s.onMouseMove(c.xs[i], 900));
        EXPECT_FLOAT_EQ(s.getValue(), c.value) << c.xs[0];
        // One notification for the press and one for each move.
        EXPECT_EQ(moves.values.size(), c.xs.size());
        EXPECT_TRUE(s.capturing);
        s.onMouseButton(2000, 2000, MOUSE_LEFT, false);
        EXPECT_FALSE(s.capturing);
        EXPECT_FALSE(s.onMouseMove(250, 210));  // released: moves no longer set it
        EXPECT_FLOAT_EQ(s.getValue(), c.value);
    }
}

TEST(Slider, SetValueClampsAndNotifiesNobody) {
    // The constructor clamps too: 5.0 becomes the maximum.
    Slider s(0, 0, 300, 24, 0.0005f, 0.01f, 5.0f);
    EXPECT_EQ(s.getValue(), 0.01f);
    Moves moves;
    // Attached before setValue, so that a notification from it would be recorded.
    s.listener = &moves;
    s.setValue(-1);
    EXPECT_EQ(s.getValue(), 0.0005f);
    EXPECT_TRUE(moves.values.empty());
    EXPECT_TRUE(s.onMouseButton(0, 0, MOUSE_RIGHT, true));  // consumed, does nothing
    EXPECT_FALSE(s.capturing);
}

// Both widgets cover the same rectangle, and the disabled label is passed over in favour of the
// button. The dialog shifts its tab contents 16 right and 48 down, so they span (16, 48) to (116,
// 84) and the press at (30, 60) falls inside both.
TEST(Label, IsDisabledSoAButtonUnderItTakesTheClick) {
    Dialog dialog(0, 0, 300, 200, false, true);
    const int tab = dialog.addTab("T");
    Clicks clicks;
    auto* button = new PushButton(0, 0, 100, 36, "Apply");
    button->listener = &clicks;
    dialog.addWidget(tab, button);
    auto* label = new Label(0, 0, 100, 36, "Over it");
    dialog.addWidget(tab, label);  // on top of the button
    EXPECT_FALSE(label->enabled);
    dialog.onMouseButton(30, 60, MOUSE_LEFT, true);
    dialog.onMouseButton(30, 60, MOUSE_LEFT, false);
    EXPECT_EQ(clicks.pressedBy, std::vector<PushButton*>{button});
    // The press went to the button, so it did not start dragging the dialog as well.
    EXPECT_FALSE(dialog.dragging);
}

}  // namespace
