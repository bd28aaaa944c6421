// A drop-down list: closed, it shows the selected text and, in a square at its right end, arrows
// that step through the items; open, it shows every item in one column placed so that the
// selected item stays on the closed widget, and captures the mouse until the next press.
#pragma once

#include "gui/Widget.h"

class DropDownList : public Widget {
public:
    DropDownList(float x, float y, float width, float height);
    ~DropDownList() override;

    // Appends a copy; returns its index.
    int addItem(const char* text);
    // The index of the first item equal to text (case-sensitive), else a new item's.
    int addUniqueItem(const char* text);
    // selected = index, then the listener hears of it. Callers pass valid indices (or -1).
    void selectItem(int index);
    int getSelectedItem() const { return selected; }
    // Deletes every item; the selected index stays as it was.
    void clearItems();
    int getItemCount() const { return count; }
    // The text of item index, null outside the list.
    const char* getItem(int index) const { return index >= 0 && index < count ? items[index] : nullptr; }

    bool onMouseButton(int x, int y, MouseButton button, bool pressed) override;
    bool onMouseWheel(int x, int y, int scroll) override;
    bool onKey(unsigned int key, bool pressed) override;
    void onFocus(bool focused) override;
    void draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
              DepthStateHandle depth) override;

    DropDownObserver* listener = nullptr;
    bool open = false;

private:
    void selectPrevious();
    void selectNext();

    // Growable array of owned texts {capacity, count, data}.
    char** items = nullptr;
    int capacity = 0, count = 0;
    int selected = -1;
};
