#pragma once

#include <cstdint>

namespace kevra::render {

// The vertex layouts of every mesh. Members are tightly packed, little-endian; the
// position always comes first.
enum VertexType : int32_t {
    kVertexP = 0,    // position (2 floats)                                   8 bytes
    kVertexPC = 1,   // position (3), colour (4 normalised bytes)            16
    kVertexPI = 2,   // position (3), instance (1)                           16
    kVertexPT = 3,   // position (2), texture coordinate (2)                 16
    kVertexPTC = 4,  // position (2), texture coordinate (2), colour (4 b)   20
    kVertexPTTS = 5, // position (2), tangent 1 (2), tangent 2 (2), length   28
};
inline constexpr int kNumVertexTypes = 6;

// The attribute locations every program binds its standard attribute names to.
enum VertexAttribute : int32_t {
    kAttribPosition = 0,
    kAttribColor = 1,
    kAttribInstance = 2,
    kAttribTexcoord = 3,
    kAttribTangent1 = 4,
    kAttribTangent2 = 5,
    kAttribStrokeLength = 6,
};

struct VertexP {
    float x, y;
};
struct VertexPC {
    float x, y, z;
    uint32_t color; // PackColor: red, green, blue, alpha in memory order
};
struct VertexPI {
    float x, y, z;
    float instance;
};
struct VertexPT {
    float x, y;
    float u, v;
};
struct VertexPTC {
    float x, y;
    float u, v;
    uint32_t color;
};
struct VertexPTTS {
    float x, y;
    float t1x, t1y;
    float t2x, t2y;
    float stroke_length;
};

// One member of a layout: its attribute, component count, whether it is normalised
// unsigned bytes (else floats), and its byte offset.
struct VertexMember {
    VertexAttribute attribute;
    int32_t components;
    bool normalized_bytes;
    int32_t offset;
};

int GetVertexSize(VertexType type);
int GetPositionAttribOffset(VertexType type);
// The layout's members in order; `count` receives their number (0 for an unknown type).
const VertexMember* GetVertexMembers(VertexType type, int& count);

} // namespace kevra::render
