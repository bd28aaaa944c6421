/*
 * Supplies the fallback behaviour for input a widget does not handle itself, and holds the texture
 * handles that widgets share.
 */
#include "gui/Widget.h"

TextureHandle checkMarkTexture = -1;
TextureHandle panelTexture = -1;

void forgetCachedGuiTextures() {
    // Only the handles are dropped; nothing is released through a renderer here.
    checkMarkTexture = -1;
    panelTexture = -1;
}

Widget::Widget(float x, float y, float width, float height) : x(x), y(y), width(width), height(height) {}

bool Widget::hitTest(int px, int py) {
    float fx = float(px), fy = float(py);
    return fx >= x && fx <= x + width && fy >= y && fy <= y + height;
}

bool Widget::onMouseMove(int, int) { return false; }
bool Widget::onMouseButton(int, int, MouseButton, bool) { return false; }
bool Widget::onMouseWheel(int, int, int) { return false; }
bool Widget::onKey(unsigned int, bool) { return false; }
void Widget::onFocus(bool) {}
