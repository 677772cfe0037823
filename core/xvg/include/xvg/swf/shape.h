#pragma once

#include <xvg/swf/style_records.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace xvg::swf {

class SWFStream;

// A shape hands out its records one at a time from the caller's stream, so a long shape is
// never held whole. Records must be read in order by the same object: style records with
// new styles change the index widths of the records after them.
class SHAPE {
public:
    enum RecordType : uint8_t { NONE = 0, STRAIGHT_EDGE = 1, CURVED_EDGE = 2, STYLE = 3, END = 4 };
    class RecordBuffer;
    // An edge record's deltas: a straight edge's in the anchor, its control zero.
    struct EdgeDeltas {
        bool curved;
        int32_t control_x;
        int32_t control_y;
        int32_t anchor_x;
        int32_t anchor_y;
    };

    class RECORD {
    public:
        explicit RECORD(RecordType t) : type(t) {}
        virtual ~RECORD() = default;
        RecordType type;
    };

    int version = 1;
    uint8_t fill_bits = 0;
    uint8_t line_bits = 0;
    int end = 0;
    bool finished = false;

    SHAPE(int shapeVersion, int endPosition);
    // Reads the index widths first; the form of font glyphs.
    SHAPE(SWFStream* stream, int shapeVersion, int endPosition);
    virtual ~SHAPE() = default;
    SHAPE(const SHAPE&) = default;
    SHAPE& operator=(const SHAPE&) = default;

    // The next record, or none once the end record or the end position is reached.
    virtual std::unique_ptr<RECORD> ReadNextRecord(SWFStream* stream);
    // The same record decoded into the buffer's member of its type, allocating nothing for
    // edges; NONE where ReadNextRecord returns none. The buffer's other members keep stale
    // values.
    RecordType ReadNextRecord(SWFStream* stream, RecordBuffer& into);
    // Up to `max` of the edge records that come next, decoded at once while the longest
    // record's length lies buffered inside the window: how many. Stops before any other
    // record and before the end position, leaving them to ReadNextRecord, which reads what
    // follows as if it had read these itself.
    size_t ReadBufferedEdges(SWFStream* stream, EdgeDeltas* out, size_t max);
    std::vector<std::unique_ptr<RECORD>> ReadRecords(SWFStream* stream);
};

class SHAPEWITHSTYLE final : public SHAPE {
public:
    FILLSTYLEARRAY fill_styles;
    LINESTYLEARRAY line_styles;

    SHAPEWITHSTYLE() : SHAPE(1, 0) {}
    SHAPEWITHSTYLE(SWFStream* stream, int shapeVersion, int endPosition);
};

class STRAIGHT_EDGE_RECORD final : public SHAPE::RECORD {
public:
    STRAIGHT_EDGE_RECORD() : RECORD(SHAPE::STRAIGHT_EDGE) {}
    int32_t delta_x = 0;
    int32_t delta_y = 0;
};

class CURVED_EDGE_RECORD final : public SHAPE::RECORD {
public:
    CURVED_EDGE_RECORD() : RECORD(SHAPE::CURVED_EDGE) {}
    int32_t control_delta_x = 0;
    int32_t control_delta_y = 0;
    // Relative to the control point.
    int32_t anchor_delta_x = 0;
    int32_t anchor_delta_y = 0;
};

class STYLE_RECORD final : public SHAPE::RECORD {
public:
    STYLE_RECORD() : RECORD(SHAPE::STYLE) {}
    bool state_new_styles = false;
    bool state_line_style = false;
    bool state_fill_style1 = false;
    bool state_fill_style0 = false;
    bool state_move_to = false;
    // 1-based; 0 is none.
    uint32_t fillstyle0 = 0;
    uint32_t fillstyle1 = 0;
    uint32_t linestyle = 0;
    int32_t move_x = 0;
    int32_t move_y = 0;
    std::vector<FILLSTYLE> fill_styles;
    std::vector<LINESTYLE2> line_styles;
};

class END_RECORD final : public SHAPE::RECORD {
public:
    END_RECORD() : RECORD(SHAPE::END) {}
};

// Room for one record of each type, reused from record to record.
class SHAPE::RecordBuffer final {
public:
    STRAIGHT_EDGE_RECORD straight;
    CURVED_EDGE_RECORD curved;
    STYLE_RECORD style;
};

} // namespace xvg::swf
