/*
 * Keeps a list of owned texts and a selected index, and lets the mouse, wheel and keys change the
 * selection or open the column. Drawing and hit testing share one layout: row i lies (i -
 * selected) heights below the widget's top, so a change to one must be made in the other. While
 * open the list captures the mouse, since its column reaches beyond the widget's own rectangle.
 */
#include "gui/DropDownList.h"

#include "gui/PushButton.h"
#include "gui/WidgetDrawing.h"
#include "util/GrowArray.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

DropDownList::DropDownList(float x, float y, float width, float height) : Widget(x, y, width, height) {
    setColor(1.0f, 1.0f, 0.0f, 0.65f);
}

DropDownList::~DropDownList() {
    clearItems();
    std::free(items);
}

int DropDownList::addItem(const char* text) {
    growForAppend(items, capacity, count);
    items[count] = copyGuiText(text);
    return count++;
}

// A linear search, in which null counts as the empty text.
int DropDownList::addUniqueItem(const char* text) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(items[i], text ? text : "") == 0) return i;
    return addItem(text);
}

// The index is stored first, so the listener can already read it through getSelectedItem(). The
// listener is called even when the index is unchanged.
void DropDownList::selectItem(int index) {
    selected = index;
    if (listener) listener->selectionChanged(this);
}

// The array itself is kept for reuse. The selected index may now lie outside the list, which is
// why draw() checks it.
void DropDownList::clearItems() {
    for (int i = 0; i < count; ++i) delete[] items[i];
    count = 0;
}

void DropDownList::selectPrevious() {
    if (selected > 0) selectItem(selected - 1);
}

// From -1 this selects item 0; in an empty list it does nothing.
void DropDownList::selectNext() {
    if (selected + 1 < count) selectItem(selected + 1);
}

bool DropDownList::onMouseButton(int px, int py, MouseButton button, bool pressed) {
    if (button != MOUSE_LEFT) return false;
    const float T = y, h = height, R = x + width;
    const float fx = float(px), fy = float(py);
    if (pressed) {
        // The square is as wide as the widget is high: with R = 200 and h = 20 it spans 180 to
        // 200.
        if (R - h < fx && fx < R && T < fy && fy < T + h) {
            // The arrow square steps through the list without opening or closing it.
            if (fy < T + h / 2)
                selectPrevious();
            else
                selectNext();
        } else {
            if (open) {
                // The item under the pointer: rows are one height apart, the selected one on the
                // widget. Rounded down, not towards zero, so the band just above the first item
                // (where nothing is drawn) picks nothing instead of item 0.
                const float row = std::floor((fy - T) / h + float(selected));
                // The range is checked while the row is still a float, so the cast sees valid
                // indices only. With T = 100, h = 20 and item 2 selected, a press at 145 gives
                // 4.25 and picks item 4.
                if (row >= 0 && row < float(count)) selectItem(int(row));
            }
            open = !open;
        }
    }
    // Releases also come here and change nothing, so the list stays open after the click that
    // opened it.
    capturing = open;
    return true;
}

bool DropDownList::onMouseWheel(int, int, int scroll) {
    // std::clamp needs its low bound not above the high one, which 0 and count - 1 break when the
    // list is empty.
    if (count == 0) {
        selected = -1;
        return true;
    }
    // A turn away from the user (positive) moves up the list.
    const int target = std::clamp(selected - scroll, 0, count - 1);
    selected = target;
    return true;
}

bool DropDownList::onKey(unsigned int key, bool pressed) {
    if (!pressed) return false;
    switch (key) {
        case GUI_KEY_ENTER:
        case GUI_KEY_SPACE:
            open = !open;
            capturing = open;
            return true;
        case GUI_KEY_ESCAPE:
            // Left unconsumed when closed, so that the dialog can take Escape for itself.
            if (!open) return false;
            open = false;
            capturing = false;
            return true;
        case GUI_KEY_UP:
            selectPrevious();
            return true;
        case GUI_KEY_DOWN:
            selectNext();
            return true;
        default:
            return false;
    }
}

// Gaining and losing focus both close the list, so moving on with Tab leaves no open column
// behind.
void DropDownList::onFocus(bool) {
    open = false;
    capturing = false;
}

void DropDownList::draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
                        DepthStateHandle depth) {
    if (!renderer) return;
    const float L = x, T = y, W = width, h = height, R = x + width;
    vec4 fill = toVec4(color);
    if (!enabled) fill = vec4(0.5f * fill.x, 0.5f * fill.y, 0.5f * fill.z, 1.0f);

    drawGuiFace(renderer, x, y, width, height, fill, blend, depth);
    drawGuiFrame(renderer, L, T, R, T + h, 2, depth);
    drawGuiRect(renderer, R - h, T + 2, R - h + 2, T + h - 2, &GUI_BLACK, -1, depth);
    drawGuiRect(renderer, R - h + 1, T + h / 2 - 1, R - 2, T + h / 2 + 1, &GUI_BLACK, -1, depth);
    const vec2 arrows[6] = {
        vec2(R - h / 2, T + 0.1f * h), vec2(R - 0.2f * h, T + 0.4f * h), vec2(R - 0.8f * h, T + 0.4f * h),
        vec2(R - h / 2, T + 0.9f * h), vec2(R - 0.8f * h, T + 0.6f * h), vec2(R - 0.2f * h, T + 0.6f * h),
    };
    renderer->drawPlain2D(PRIM_TRIANGLES, arrows, 6, -1, depth, &GUI_BLACK);

    const bool haveFont = font >= 0;
    // Leaves out the arrow square (one height) and a margin of 0.15 heights on either side of the
    // text.
    const float textArea = W - 1.3f * h;
    float charWidth = 0.75f * h;
    if (haveFont && selected >= 0 && selected < count) {
        charWidth = fittedCharWidth(renderer, font, items[selected], h, textArea);
        renderer->drawText(items[selected], L + 0.15f * h, T, charWidth, h, font, sampler, blend, depth);
    }
    if (!open) return;

    // With y = 100, h = 20 and item 2 of 5 selected, the column runs from 60 to 160 and row 2
    // falls on the widget. With nothing selected (-1) it starts one row below.
    const float s = float(selected), n = float(count);
    drawGuiRect(renderer, L + 2, T - s * h + 2, R - h, T + (n - s) * h - 2, &fill, blend, depth);
    drawGuiFrame(renderer, L, T - s * h, R - h + 2, T + (n - s) * h, 2, depth);
    if (!haveFont) return;
    for (int i = 0; i < count; ++i) {
        // One character width for the whole column: the narrowest any item needs.
        charWidth = std::min(charWidth, fittedCharWidth(renderer, font, items[i], h, textArea));
        renderer->drawText(items[i], L + 0.15f * h, T + (float(i) - s) * h, charWidth, h, font, sampler, blend, depth);
    }
}
