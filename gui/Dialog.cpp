/*
 * Routes mouse, wheel and key events to the children of the current tab, handles dragging, tab
 * switches and closing itself, and draws the panel. A mouse event goes down the child list from
 * the top until a child consumes it, and that child becomes the top one. Keys go to the top child
 * first, so list order is hit order, reverse drawing order and keyboard focus in one. draw() also
 * measures the tab headers, and onMouseButton() finds the clicked tab from those stored edges.
 */
#include "gui/Dialog.h"

#include "gui/WidgetDrawing.h"
#include "util/GrowArray.h"

#include <cmath>
#include <cstdlib>

Dialog::Dialog(float x, float y, float width, float height, bool modal, bool hideOnClose)
    : Widget(x, y, width, height), hideOnClose(hideOnClose), modal(modal) {
    setColor(0.75f, 1.0f, 0.5f, 0.65f);
    // The same formula as in placeChildren(); keep the two in step. With x = 100, width = 400 and
    // border = 8 the button starts at 460 and ends at 484, two borders inside the right edge.
    closeButton = new PushButton(x + width - 2 * border - 24, y + 2 * border, 24, 24, "x");
    closeButton->listener = this;
}

// Deleting the dialog deletes the children of every tab, so no pointer to a child may be used
// afterwards.
Dialog::~Dialog() {
    for (int t = 0; t < tabCount; ++t) {
        for (int i = tabs[t].childCount - 1; i >= 0; --i) delete tabs[t].children[i].widget;
        delete[] tabs[t].name;
        std::free(tabs[t].children);
    }
    delete closeButton;
    std::free(tabs);
}

// Growing can move the array, so a Tab reference taken earlier may dangle after this call. The
// header's right edge stays 0 until draw() measures it.
int Dialog::addTab(const char* name) {
    growForAppend(tabs, tabCapacity, tabCount);
    tabs[tabCount] = Tab{copyGuiText(name), nullptr, 0, 0, 0.0f};
    return tabCount++;
}

// On a bad tab index or a null widget nothing is stored and the caller keeps ownership.
void Dialog::addWidget(int tab, Widget* widget) {
    if (tab < 0 || tab >= tabCount || !widget) return;
    Tab& t = tabs[tab];
    growForAppend(t.children, t.childCapacity, t.childCount);
    // The relative position must be saved before setPosition() overwrites it. In a dialog at (100,
    // 50) with default sizes the content origin is (116, 98), so a widget given at (10, 20) lands
    // at (126, 118).
    t.children[t.childCount++] = Child{widget, widget->x, widget->y};
    widget->setPosition(contentX() + widget->x, contentY() + widget->y);
}

// Never deletes the dialog, because it can run inside the close button's own event handler, called
// from onMouseButton().
void Dialog::close() {
    capturing = false;
    dragging = false;
    if (hideOnClose) {
        visible = false;
        keyboardFocus = false;
    } else {
        dead = true;
    }
}

void Dialog::buttonPressed(PushButton* button) {
    if (button == closeButton) close();
}

Widget* Dialog::focusedChild() const {
    if (!validTab() || tabs[currentTab].childCount == 0) return nullptr;
    const Tab& tab = tabs[currentTab];
    return tab.children[tab.childCount - 1].widget;
}

// Recomputes each position from the stored relative one, so repeated drags add no drift to the
// layout. Hidden tabs are placed too, which lets a tab switch do without any layout.
void Dialog::placeChildren() {
    for (int t = 0; t < tabCount; ++t)
        for (int i = 0; i < tabs[t].childCount; ++i) {
            Child& c = tabs[t].children[i];
            c.widget->setPosition(contentX() + c.relX, contentY() + c.relY);
        }
    closeButton->setPosition(x + width - 2 * border - 24, y + 2 * border);
}

// Moves one child to the end and keeps the order of the rest: raising index 1 of A, B, C, D gives
// A, C, D, B.
void Dialog::raiseChild(Tab& tab, int index) {
    Child raised = tab.children[index];
    for (int i = index; i + 1 < tab.childCount; ++i) tab.children[i] = tab.children[i + 1];
    tab.children[tab.childCount - 1] = raised;
}

template <typename Handler>
bool Dialog::dispatchToChild(int px, int py, Handler handler) {
    if (!validTab()) return false;
    Tab& tab = tabs[currentTab];
    for (int i = tab.childCount - 1; i >= 0; --i) {
        Widget* w = tab.children[i].widget;
        // A capturing child gets the event even when the pointer is outside it, which an open
        // drop-down list needs for its column.
        if (!w->enabled || !w->visible || !(w->hitTest(px, py) || w->capturing)) continue;
        if (!handler(w)) continue;
        // This reorders the array being walked, so the loop must not go on afterwards.
        raiseChild(tab, i);
        // A modal dialog holds the mouse all the time, others only as long as the child does.
        capturing = modal || w->capturing;
        return true;
    }
    return false;
}

bool Dialog::onMouseMove(int px, int py) {
    if (!validTab()) return true;
    if (dragging) {
        // Moves by the step since the last event, so the last position has to be updated each time
        // or the steps would add up twice.
        x += float(px - lastMouseX);
        y += float(py - lastMouseY);
        placeChildren();
        lastMouseX = px;
        lastMouseY = py;
        return true;
    }
    dispatchToChild(px, py, [&](Widget* w) { return w->onMouseMove(px, py); });
    return true;
}

bool Dialog::onMouseButton(int px, int py, MouseButton button, bool pressed) {
    keyboardFocus = false;
    // Tested before the children, and also while it captures, so that a release outside the button
    // still reaches it.
    if (closeButton->capturing || closeButton->hitTest(px, py)) {
        closeButton->onMouseButton(px, py, button, pressed);
        // Still true when the click closed the dialog; a dialog shown again starts not
        // capturing (close clears it after this handler returns only if it set it first).
        capturing = !(dead || (hideOnClose && !visible));
        return true;
    }
    if (dispatchToChild(px, py, [&](Widget* w) { return w->onMouseButton(px, py, button, pressed); })) return true;
    if (button != MOUSE_LEFT) return true;
    // Holding the mouse from press to release lets a drag go on when the pointer leaves the panel.
    capturing = modal || pressed;
    if (!hitTest(px, py)) {
        // A release anywhere ends a drag, so the panel doesn't stick to the pointer.
        if (!pressed) dragging = false;
        return true;
    }
    // A press on the panel starts a drag at first; hitting a tab header below cancels it.
    dragging = pressed;
    lastMouseX = px;
    lastMouseY = py;
    if (!pressed) return true;
    const float fx = float(px), fy = float(py);
    if (fx > contentX() && fy > y + 2 * border && fy < y + 2 * border + tabHeight) {
        // Headers run left to right, so the first right edge beyond the pointer belongs to the tab
        // hit. With edges at 80 and 150, a press at 100 picks tab 1.
        for (int t = 0; t < tabCount; ++t)
            if (tabs[t].headerRight > fx) {
                currentTab = t;
                dragging = false;
                break;
            }
    }
    return true;
}

bool Dialog::onMouseWheel(int px, int py, int scroll) {
    dispatchToChild(px, py, [&](Widget* w) { return w->onMouseWheel(px, py, scroll); });
    return true;
}

bool Dialog::onKey(unsigned int key, bool pressed) {
    if (!validTab()) return false;
    // The child is asked before the dialog's own keys, so Escape first closes an open drop-down
    // list and only a further Escape closes the dialog.
    Tab& tab = tabs[currentTab];
    // The top child has the keyboard focus, whatever its flags.
    if (tab.childCount > 0 && tab.children[tab.childCount - 1].widget->onKey(key, pressed)) return true;
    if (!pressed) return false;
    if (key == GUI_KEY_ESCAPE) {
        close();
        return true;
    }
    if (key != GUI_KEY_TAB) {
        keyboardFocus = false;
        return false;
    }
    if (tab.childCount == 0) return true;
    // Must be read before raiseChild() puts another child on top.
    Widget* old = tab.children[tab.childCount - 1].widget;
    // Raising the lowest enabled child cycles the focus: A, B, C becomes B, C, A, then C, A, B.
    // Disabled children are passed over and sink to the bottom.
    for (int i = 0; i < tab.childCount; ++i) {
        if (!tab.children[i].widget->enabled) continue;
        Widget* next = tab.children[i].widget;
        raiseChild(tab, i);
        // Losing comes before gaining, so a sole enabled child, being both old and next, ends up
        // focused.
        old->onFocus(false);
        next->onFocus(true);
        keyboardFocus = true;
        return true;
    }
    return true;
}

void Dialog::draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
                  DepthStateHandle depth) {
    if (!renderer) return;
    drawPanel(renderer, sampler, blend, depth, x, y, x + width, y + height, border, toVec4(color));

    float hx = x + 2 * border;
    const float ty = y + 2 * border;
    const vec4 highlight(0.3f, 0.4f, 1.0f, 0.65f);
    const float charWidth = 0.75f * tabHeight;
    for (int t = 0; t < tabCount; ++t) {
        // The text width counts in character widths: 3.0 at the default tab height of 32 gives 3 *
        // 24 + 6 = 78 pixels. Without a font each header is 6 pixels wide.
        const float textWidth = font >= 0 ? renderer->getTextWidth(font, tabs[t].name) : 0.0f;
        const float right = hx + textWidth * charWidth + 6;
        if (t == currentTab) drawGuiRect(renderer, hx + 2, ty + 2, right - 2, ty + tabHeight - 2, &highlight, blend, depth);
        drawGuiFrame(renderer, hx, ty, right, ty + tabHeight, 2, depth);
        if (font >= 0) renderer->drawText(tabs[t].name, hx + 3, ty, charWidth, tabHeight, font, sampler, blend, depth);
        tabs[t].headerRight = right;
        hx = right;
    }
    drawGuiRect(renderer, x + 2 * border, ty + tabHeight - 1, x + width - 2 * border, ty + tabHeight + 1, &GUI_BLACK,
                -1, depth);

    closeButton->draw(renderer, font, sampler, blend, depth);

    if (!validTab()) return;
    const Tab& tab = tabs[currentTab];
    // Bottom to top, so the child that gets events first is also painted last.
    for (int i = 0; i < tab.childCount; ++i)
        if (tab.children[i].widget->visible) tab.children[i].widget->draw(renderer, font, sampler, blend, depth);

    if (keyboardFocus && tab.childCount > 0) {
        const Widget* top = tab.children[tab.childCount - 1].widget;
        drawGuiFrame(renderer, top->x - 5, top->y - 5, top->x + top->width + 5, top->y + top->height + 5, 1, depth);
    }
}

// The soft edge: 32 x 32 texels falling from 255 at (0, 0) to 0 at distance 31, all four channels.
static TextureHandle panel(Renderer* renderer, SamplerHandle sampler) {
    // Built at the first use and then shared by later calls; after a failure it is still -1 and
    // the next call tries again.
    if (panelTexture != -1) return panelTexture;
    Image image;
    std::uint8_t* pixels = image.allocate(RGBA8, 32, 32, 1, 1);
    if (!pixels) return -1;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) {
            // 8.2258062f is 255/31 in single precision.
            int v = 255 - int(std::floor(8.2258062f * std::sqrt(float(i * i + j * j))));
            // Towards the far corner the distance passes 31: at (31, 31) v is -105, which the cast
            // to a byte would turn into 151.
            if (v < 0) v = 0;
            for (int c = 0; c < 4; ++c) pixels[(i * 32 + j) * 4 + c] = std::uint8_t(v);
        }
    panelTexture = renderer->createTexture(image, sampler, 0);
    return panelTexture;
}

void drawPanel(Renderer* renderer, SamplerHandle sampler, BlendStateHandle blend, DepthStateHandle depth, float L,
               float T, float R, float B, float r, const vec4& colour) {
    const TextureHandle texture = panel(renderer, sampler);
    // Texture coordinates are 0 at the inner rectangle and 1 at the outer edge, so the colour
    // fades outwards. The vertex repeated at three of the corners makes triangles without area,
    // which let the strip turn.
    const TexVertex strip[24] = {
        {L, T + r, 1, 0},     {L, T, 1, 1},         {L + r, T + r, 0, 0}, {L + r, T, 0, 1},
        {R - r, T + r, 0, 0}, {R - r, T, 0, 1},     {R - r, T, 0, 1},     {R, T, 1, 1},
        {R - r, T + r, 0, 0}, {R, T + r, 1, 0},     {R - r, B - r, 0, 0}, {R, B - r, 1, 0},
        {R, B - r, 1, 0},     {R, B, 1, 1},         {R - r, B - r, 0, 0}, {R - r, B, 0, 1},
        {L + r, B - r, 0, 0}, {L + r, B, 0, 1},     {L + r, B, 0, 1},     {L, B, 1, 1},
        {L + r, B - r, 0, 0}, {L, B - r, 1, 0},     {L + r, T + r, 0, 0}, {L, T + r, 1, 0},
    };
    if (texture != -1) renderer->drawTextured2D(PRIM_TRIANGLE_STRIP, strip, 24, texture, sampler, blend, depth, &colour);
    // Drawn even without the texture, leaving a plain panel with no soft edge.
    drawGuiRect(renderer, L + r, T + r, R - r, B - r, &colour, blend, depth);
}
