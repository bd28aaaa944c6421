// How the GL back ends (GlRenderer, GlesRenderer) time their binds.
#pragma once

// When the texture units, the vertex arrays and the index buffer reach GL. The shader, its
// constants and the blend, depth and raster states always go at once: glUniform writes to the
// program in use, and glClear, which callers issue between commit and draw, reads the masks.
enum class BindTiming {
    // Every bind sends its calls when it is made, in the order commit makes them.
    AtBind,
    // Binds only record what they ask for; each draw then sends the difference between what GL
    // holds and what that draw reads. A batch that clears its selection and binds the same format,
    // buffers and textures again costs nothing but the draw.
    AtDraw,
};
