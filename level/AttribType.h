// The vertex attribute codes and description the level model shares with the renderer's vertex
// formats. The renderer owns these names; until its header exists they are declared here, with the
// renderer's values, so the model's streams and kept vertex format already use them. When the
// renderer's declarations arrive this header only includes them.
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
