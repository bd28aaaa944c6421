// The few OpenGL 1.1 functions and enums the window layer calls, declared here until render/
// provides our GL declarations header; then this file goes and its includes name that header.
// The functions are libGL's own exports, so the declarations use the C names and GL's C types.
#pragma once

extern "C" {
void glViewport(int x, int y, int width, int height);
void glColor3f(float red, float green, float blue);
void glEnable(unsigned cap);
void glPixelStorei(unsigned name, int value);
void glReadPixels(int x, int y, int width, int height, unsigned format, unsigned type, void* pixels);
const unsigned char* glGetString(unsigned name);
void glClearColor(float red, float green, float blue, float alpha);
void glClear(unsigned mask);
}

constexpr unsigned GL_MULTISAMPLE_ARB = 0x809D;
constexpr unsigned GL_PACK_ALIGNMENT = 0x0D05;
constexpr unsigned GL_RGB = 0x1907;
constexpr unsigned GL_UNSIGNED_BYTE = 0x1401;
constexpr unsigned GL_EXTENSIONS = 0x1F03;
constexpr unsigned GL_COLOR_BUFFER_BIT = 0x4000;
constexpr unsigned GL_DEPTH_BUFFER_BIT = 0x0100;
