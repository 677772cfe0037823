/*
 * Describes each vertex layout as a byte size and a table of attributes, each with its component
 * count and byte offset. The structures, the tables and the sizes in GetVertexSize repeat the same
 * numbers, so a layout change has to touch all of them.
 */
#include <kevra/renderer/vertex_types.h>

#include <cstddef>

namespace kevra::render {

namespace {

constexpr VertexMember kP[] = { { kAttribPosition, 2, false, 0 } };
constexpr VertexMember kPC[] = { { kAttribPosition, 3, false, 0 }, { kAttribColor, 4, true, 12 } };
constexpr VertexMember kPI[] = { { kAttribPosition, 3, false, 0 }, { kAttribInstance, 1, false, 12 } };
constexpr VertexMember kPT[] = { { kAttribPosition, 2, false, 0 }, { kAttribTexcoord, 2, false, 8 } };
// Offsets add up: two 4-byte position components end at 8, two texture coordinates end at 16, and
// four one-byte colour components fill the structure to 20.
constexpr VertexMember kPTC[] = { { kAttribPosition, 2, false, 0 }, { kAttribTexcoord, 2, false, 8 }, { kAttribColor, 4, true, 16 } };
constexpr VertexMember kPTTS[] = { { kAttribPosition, 2, false, 0 }, { kAttribTangent1, 2, false, 8 },
    { kAttribTangent2, 2, false, 16 }, { kAttribStrokeLength, 1, false, 24 } };

// These checks compare the structures with literal numbers and do not read the tables, so table
// offsets must be kept in step by hand.
static_assert(sizeof(VertexP) == 8 && sizeof(VertexPC) == 16 && sizeof(VertexPI) == 16 && sizeof(VertexPT) == 16
        && sizeof(VertexPTC) == 20 && sizeof(VertexPTTS) == 28,
    "vertex layouts are tightly packed");
static_assert(offsetof(VertexPC, color) == 12 && offsetof(VertexPTC, color) == 16 && offsetof(VertexPTTS, stroke_length) == 24,
    "the member tables match the vertex structures");

} // namespace

int GetVertexSize(VertexType type)
{
    switch (type) {
    case kVertexP:
        return 8;
    case kVertexPC:
    case kVertexPI:
    case kVertexPT:
        return 16;
    case kVertexPTC:
        return 20;
    case kVertexPTTS:
        return 28;
    }
    // The switch has no default label, which lets a compiler warn about an enumerator without a
    // case. Other values end here.
    return 0;
}

// Holds for every type because each table puts the position first.
int GetPositionAttribOffset(VertexType)
{
    return 0;
}

// The tables are static, so the caller must not free them. count is written on every path, and a
// null result comes with 0.
const VertexMember* GetVertexMembers(VertexType type, int& count)
{
    switch (type) {
    case kVertexP:
        count = 1;
        return kP;
    case kVertexPC:
        count = 2;
        return kPC;
    case kVertexPI:
        count = 2;
        return kPI;
    case kVertexPT:
        count = 2;
        return kPT;
    case kVertexPTC:
        count = 3;
        return kPTC;
    case kVertexPTTS:
        count = 4;
        return kPTTS;
    }
    count = 0;
    return nullptr;
}

} // namespace kevra::render
