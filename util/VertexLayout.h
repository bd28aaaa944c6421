// The words of a vertex layout: what each attribute stream holds and how its components are
// stored. The level model describes its drawable vertices with them and the renderer builds its
// vertex formats from them, so they sit below both.
#pragma once

enum AttribType {
    ATTR_GENERIC = 0,
    ATTR_VERTEX = 1,
    ATTR_TEXCOORD = 2,
    ATTR_NORMAL = 3,
    ATTR_TANGENT = 4,
    ATTR_BINORMAL = 5,
};

enum AttribFormat {
    ATTRFMT_FLOAT = 0,
    ATTRFMT_HALF = 1,
    ATTRFMT_UBYTE = 2,
};

// One attribute of a vertex format, in vertex order.
struct VertexAttribDesc {
    int stream;  // 0 to 7
    AttribType type;
    AttribFormat format;
    int size;  // components, 1 to 4
};
