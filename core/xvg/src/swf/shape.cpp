/*
 * Decodes the records of a SWF shape: style changes, straight edges, curves and the end marker. A
 * SHAPE carries the state between calls: the current index widths, the end position and whether
 * the end marker was met. ReadNextRecord picks a way to fetch bits and leaves the decoding to
 * ReadRecord, while ReadBufferedEdges is a quicker route for runs of edges that stops ahead of
 * anything else. The two can be called in turn on one stream, as both leave it just after the last
 * record they decoded.
 */
#include <xvg/swf/shape.h>
#include <xvg/swf/swf_stream.h>

#include <optional>

namespace xvg::swf {

// Reads nothing: with styles, the index widths lie behind the style arrays, so the derived class
// reads them itself.
SHAPE::SHAPE(int shapeVersion, int endPosition)
    : version(shapeVersion)
    , end(endPosition)
{
}

SHAPE::SHAPE(SWFStream* stream, int shapeVersion, int endPosition)
    : version(shapeVersion)
    , end(endPosition)
{
    fill_bits = static_cast<uint8_t>(stream->ReadU(4, "fill_bits"));
    line_bits = static_cast<uint8_t>(stream->ReadU(4, "line_bits"));
}

// The member initialisers read from the stream and run in the order the class declares them, so
// fill_styles must stay declared ahead of line_styles.
SHAPEWITHSTYLE::SHAPEWITHSTYLE(SWFStream* stream, int shapeVersion, int endPosition)
    : SHAPE(shapeVersion, endPosition)
    , fill_styles(stream, shapeVersion)
    , line_styles(stream, shapeVersion)
{
    fill_bits = static_cast<uint8_t>(stream->ReadU(4, "fill_bits"));
    line_bits = static_cast<uint8_t>(stream->ReadU(4, "line_bits"));
}

namespace {

// The longest record but for the style arrays it may bring: a style change that moves with
// 31-bit coordinates and sets three 15-bit indexes.
constexpr int kMaxRecordBytes = 16;

// The fields of a record: through the listener's labelled reads when there is one, else
// out of the buffer in place when the whole record lies buffered, else the plain reads. A
// shape's edges are most of a file's bit fields.
enum class Access { Traced, Plain, InPlace };

template <Access Mode>
class Fields final {
public:
    // Works on its own copy of the cursor; the caller's copy does not advance with the reads.
    explicit Fields(SWFStream* stream, std::optional<BitCursor> cursor = std::nullopt) : m_stream(stream), m_cursor(cursor) {}
    // Covers every return path of ReadRecord, so that the stream ends up behind the fields read in
    // place.
    ~Fields() { Release(); }
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    uint32_t U(int bits, const char* label)
    {
        if constexpr (Mode == Access::Traced)
            return m_stream->ReadU(bits, label);
        else if constexpr (Mode == Access::InPlace)
            return m_cursor->U(bits);
        else
            return m_stream->ReadU_(bits);
    }
    int32_t S(int bits, const char* label)
    {
        if constexpr (Mode == Access::Traced)
            return m_stream->ReadS(bits, label);
        else if constexpr (Mode == Access::InPlace)
            return m_cursor->S(bits);
        else
            return m_stream->ReadS_(bits);
    }
    bool U1(const char* label) { return U(1, label) != 0; }
    void Info(const char* name, const char* text)
    {
        if constexpr (Mode == Access::Traced)
            m_stream->Info(name, text);
    }
    // Hands the position back to the stream before it is read directly.
    void Release()
    {
        if constexpr (Mode == Access::InPlace) {
            if (m_cursor)
                m_stream->EndBits(*m_cursor);
            // A second call, as from the destructor after new styles were read, must not put the
            // stream back to the old position.
            m_cursor.reset();
        }
    }

private:
    SWFStream* m_stream;
    std::optional<BitCursor> m_cursor;
};

// Reads one record into the member of `into` that matches the returned type. The other members
// keep what earlier records left there.
template <Access Mode>
SHAPE::RecordType ReadRecord(SHAPE& shape, SWFStream* stream, SHAPE::RecordBuffer& into, Fields<Mode>& f)
{
    if (!f.U1("edge_flag")) {
        uint32_t flags = f.U(5, "flags");
        // An edge flag of 0 and five zero flags make the end marker, so a style change has at
        // least one flag set.
        if (flags == 0) {
            shape.finished = true;
            f.Info("type", "END");
            return SHAPE::END;
        }
        f.Info("type", "STYLE");
        STYLE_RECORD& record = into.style;
        // For example, flags of 5 (binary 00101) announce a move and a new fillstyle1.
        record.state_new_styles = flags & 0x10;
        record.state_line_style = flags & 0x08;
        record.state_fill_style1 = flags & 0x04;
        record.state_fill_style0 = flags & 0x02;
        record.state_move_to = flags & 0x01;
        // The buffer is reused from record to record, so values from an earlier style change must
        // not show through.
        record.fillstyle0 = record.fillstyle1 = record.linestyle = 0;
        record.move_x = record.move_y = 0;
        record.fill_styles.clear();
        record.line_styles.clear();
        if (record.state_move_to) {
            int bits = static_cast<int>(f.U(5, "bits"));
            record.move_x = f.S(bits, "move_x");
            record.move_y = f.S(bits, "move_y");
        }
        // The indexes use the widths in force before this record; those read with new styles below
        // apply from the next record on.
        if (record.state_fill_style0)
            record.fillstyle0 = f.U(shape.fill_bits, "fillstyle0");
        if (record.state_fill_style1)
            record.fillstyle1 = f.U(shape.fill_bits, "fillstyle1");
        if (record.state_line_style)
            record.linestyle = f.U(shape.line_bits, "linestyle");
        if (record.state_new_styles) {
            // The arrays are read from the stream itself, so it needs the true position first. In
            // place, `f` has no cursor after this and must not be read again.
            f.Release();
            stream->Align();
            record.fill_styles = FILLSTYLEARRAY(stream, shape.version).styles;
            record.line_styles = LINESTYLEARRAY(stream, shape.version).styles;
            shape.fill_bits = static_cast<uint8_t>(stream->ReadU(4, "fill_bits"));
            shape.line_bits = static_cast<uint8_t>(stream->ReadU(4, "line_bits"));
        }
        return SHAPE::STYLE;
    }
    if (f.U1("straight_flag")) {
        f.Info("type", "STRAIGHT_EDGE");
        STRAIGHT_EDGE_RECORD& record = into.straight;
        record.delta_x = record.delta_y = 0;
        // The stored width is 2 less than the real one, so 0 to 15 stands for 2 to 17 bits.
        int bits = static_cast<int>(f.U(4, "bits - 2")) + 2;
        if (f.U1("general_flag")) {
            record.delta_x = f.S(bits, "x");
            record.delta_y = f.S(bits, "y");
        } else if (f.U1("vertical_flag")) {
            // A vertical or horizontal edge stores one delta; the other stays at the 0 set above.
            record.delta_y = f.S(bits, "y");
        } else {
            record.delta_x = f.S(bits, "x");
        }
        return SHAPE::STRAIGHT_EDGE;
    }
    f.Info("type", "CURVED_EDGE");
    CURVED_EDGE_RECORD& record = into.curved;
    int bits = static_cast<int>(f.U(4, "bits - 2")) + 2;
    record.control_delta_x = f.S(bits, "cp_x");
    record.control_delta_y = f.S(bits, "cp_y");
    // Relative to the control point, not to the start of the curve.
    record.anchor_delta_x = f.S(bits, "x");
    record.anchor_delta_y = f.S(bits, "y");
    return SHAPE::CURVED_EDGE;
}

} // namespace

SHAPE::RecordType SHAPE::ReadNextRecord(SWFStream* stream, RecordBuffer& into)
{
    if (finished)
        return NONE;
    // Compared as unsigned, so a negative end becomes a very large position and sets no practical
    // limit.
    if (static_cast<uint32_t>(stream->Tell()) >= static_cast<uint32_t>(end))
        return NONE;
    if (!stream->GetListener()) {
        // The longest style change takes 1 + 5 + 5 + 62 + 45 = 118 bits. Starting up to 7 bits
        // into a byte it spans 125, within the 128 of 16 bytes.
        std::optional<BitCursor> cursor = stream->BeginBits(kMaxRecordBytes);
        // The last records of a shape lie within the longest record's length of its window's end.
        if (!cursor)
            cursor = stream->BeginRest();
        if (cursor) {
            Fields<Access::InPlace> f(stream, cursor);
            return ReadRecord(*this, stream, into, f);
        }
        Fields<Access::Plain> f(stream);
        return ReadRecord(*this, stream, into, f);
    }
    StreamSection section(stream, "SHAPERECORD");
    Fields<Access::Traced> f(stream);
    return ReadRecord(*this, stream, into, f);
}

// Returns how many edges were stored in `out`. Fewer than `max`, even 0, does not mean the shape
// is over: the caller goes on with ReadNextRecord.
size_t SHAPE::ReadBufferedEdges(SWFStream* stream, EdgeDeltas* out, size_t max)
{
    if (finished || max == 0 || stream->GetListener())
        return 0;
    std::optional<BitCursor> cursor = stream->BeginBuffered(kMaxRecordBytes);
    if (!cursor)
        return 0;
    // As ReadNextRecord would see it before each record.
    const auto start = static_cast<uint32_t>(stream->Tell());
    size_t count = 0;
    // Peeking leaves a style change or end marker wholly unread for ReadNextRecord. The room for a
    // longest record is checked before each edge, so the reads below need no checks of their own.
    while (count < max && cursor->Left() >= kMaxRecordBytes && start + static_cast<uint32_t>(cursor->Consumed()) < static_cast<uint32_t>(end)
        && cursor->Peek1() != 0) {
        cursor->U(1);
        EdgeDeltas& e = out[count++];
        if (cursor->U(1)) {
            int bits = static_cast<int>(cursor->U(4)) + 2;
            e.curved = false;
            // With a zero control delta, control plus anchor gives the end point for straight
            // edges and curves alike.
            e.control_x = e.control_y = 0;
            if (cursor->U(1)) {
                e.anchor_x = cursor->S(bits);
                e.anchor_y = cursor->S(bits);
            } else if (cursor->U(1)) {
                e.anchor_x = 0;
                e.anchor_y = cursor->S(bits);
            } else {
                e.anchor_x = cursor->S(bits);
                e.anchor_y = 0;
            }
        } else {
            int bits = static_cast<int>(cursor->U(4)) + 2;
            e.curved = true;
            e.control_x = cursor->S(bits);
            e.control_y = cursor->S(bits);
            e.anchor_x = cursor->S(bits);
            e.anchor_y = cursor->S(bits);
        }
    }
    stream->EndBits(*cursor);
    return count;
}

std::unique_ptr<SHAPE::RECORD> SHAPE::ReadNextRecord(SWFStream* stream)
{
    RecordBuffer buffer;
    switch (ReadNextRecord(stream, buffer)) {
    case STRAIGHT_EDGE: return std::make_unique<STRAIGHT_EDGE_RECORD>(buffer.straight);
    case CURVED_EDGE: return std::make_unique<CURVED_EDGE_RECORD>(buffer.curved);
    // Moved, as the style arrays would otherwise be copied out of a buffer about to go.
    case STYLE: return std::make_unique<STYLE_RECORD>(std::move(buffer.style));
    case END: return std::make_unique<END_RECORD>();
    default: return nullptr;
    }
}

// The end marker is kept as the last element. If the end position comes first, the list stops
// without one.
std::vector<std::unique_ptr<SHAPE::RECORD>> SHAPE::ReadRecords(SWFStream* stream)
{
    std::vector<std::unique_ptr<RECORD>> records;
    while (auto record = ReadNextRecord(stream)) {
        // Taken before the move, which leaves `record` null.
        bool isEnd = record->type == END;
        records.push_back(std::move(record));
        if (isEnd)
            break;
    }
    return records;
}

} // namespace xvg::swf
