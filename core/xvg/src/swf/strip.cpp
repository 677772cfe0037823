/*
 * Copies an SWF movie from a reader to a zlib-compressed output, leaving out the listed tags and,
 * when kTagDoAction is among them, the actions held in buttons and placed objects. Strip walks the
 * tags in one pass, decompressing as needed, and hands those that may hold scripts to a Stripper,
 * which edits the body in memory; other tags are streamed through a small buffer. With no output
 * the same walk only counts. The final length is known only at the end, so the output must allow
 * seeking back to fill it in.
 */
#include <xvg/stream/input_memory_stream.h>
#include <xvg/stream/lzma_stream_reader.h>
#include <xvg/stream/z_stream_reader.h>
#include <xvg/stream/z_stream_writer.h>
#include <xvg/swf/display_list_tags.h>
#include <xvg/swf/strip.h>
#include <xvg/swf/swf_stream.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

namespace xvg::swf {

namespace {

constexpr int kCopyBuffer = 8192;

using Bytes = std::vector<uint8_t>;

// A short read counts as failure. The count may be 0, as when a RECT fits in its first byte.
bool ReadExact(IStreamReader* in, void* dst, int count)
{
    return in->Read(dst, count) == count;
}

// Returns how many bytes were skipped; callers compare that with count to notice truncated input.
uint64_t SkipExact(IStreamReader* in, uint64_t count)
{
    return SkipBytes(in, count);
}

// The body of a tag that may need rewriting; its storage grows only as the bytes arrive.
std::optional<Bytes> ReadBody(IStreamReader* in, uint32_t length)
{
    Bytes body;
    while (body.size() < length) {
        size_t have = body.size();
        // A false length therefore fails at the first short chunk instead of reserving gigabytes.
        // A body of 150000 bytes arrives as 65536, 65536 and 18928.
        int want = static_cast<int>(std::min<uint64_t>(64 * 1024, length - have));
        body.resize(have + static_cast<size_t>(want));
        if (!ReadExact(in, body.data() + have, want))
            return std::nullopt;
    }
    return body;
}

void PutLE16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLE32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A tag header in the form it was stored in: the long form stays long.
Bytes TagHeader(Tagcode code, uint32_t length, bool longForm)
{
    Bytes header;
    // The short form has six bits for the length, and 63 in them announces a 32-bit length, so 62
    // is the largest body it can describe. A 63-byte body gets the six-byte header even if
    // longForm is false.
    if (longForm || length >= 63) {
        PutLE16(header, static_cast<uint16_t>(code << 6 | 63));
        PutLE32(header, length);
    } else {
        PutLE16(header, static_cast<uint16_t>(code << 6 | length));
    }
    return header;
}

// Edits tag bodies in place and adds what it removed to the caller's counts. It keeps only a
// reference to the code list, which must outlive it.
class Stripper final {
public:
    explicit Stripper(const std::vector<Tagcode>& codes)
        : m_codes(codes)
        , m_actions(std::find(codes.begin(), codes.end(), kTagDoAction) != codes.end())
    {
    }

    bool Listed(Tagcode code) const { return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end(); }

    // Sprites qualify whatever the list holds, because a listed tag may be nested in them. Buttons
    // and placements carry actions, not tags, so they matter only when kTagDoAction is listed.
    bool MayHoldScripts(Tagcode code) const
    {
        if (code == kTagDefineSprite)
            return true;
        return m_actions
            && (code == kTagDefineButton || code == kTagDefineButton2 || code == kTagPlaceObject2 || code == kTagPlaceObject3);
    }

    // Rewrites a tag body without its scripts.
    void StripBody(Tagcode code, Bytes& body, StripCounts& counts) const
    {
        // Callers check MayHoldScripts first: the default branch treats whatever is left as a
        // PlaceObject2 or PlaceObject3 body.
        switch (code) {
        case kTagDefineSprite:
            StripSprite(body, counts);
            return;
        case kTagDefineButton:
            StripButton1(body, counts);
            return;
        case kTagDefineButton2:
            StripButton2(body, counts);
            return;
        default:
            StripClipActions(code, body, counts);
            return;
        }
    }

private:
    // A sprite and each sprite inside it, however deep, are split into tags and rebuilt without
    // their scripts. The nesting is walked with a stack of its own, so a long chain of sprites
    // costs memory, not call depth. A sprite whose tags cannot be split keeps its id and frame
    // count and loses its tags: they cannot be told apart one by one.
    void StripSprite(Bytes& body, StripCounts& counts) const
    {
        if (Untouched(body, 0, body.size()))
            return;
        // One sprite being rebuilt. begin, end and at are offsets into the original body, which
        // must stay unchanged until the outermost sprite closes; out collects the new body.
        struct Open {
            size_t begin, end, at;
            bool longForm; // how the sprite's own header was stored
            Bytes out;
            StripCounts counts;
        };
        std::vector<Open> open;
        // The first four bytes, id and frame count, are copied as they are, and tags start at
        // offset 4. Untouched has already turned away bodies too short for that.
        open.push_back({ 0, body.size(), 4, false, Bytes(body.begin(), body.begin() + 4), {} });
        for (;;) {
            Open& sprite = open.back();
            Nested nested;
            Next next = Step(body, sprite.at, sprite.end, sprite.out, sprite.counts, nested);
            if (next == Next::Enter) {
                // push_back may move the stack's elements, so the `sprite` reference must not be
                // used after it; the next round fetches it anew. The parent's `at` is already past
                // the nested sprite, so the parent later resumes with the tag that follows.
                open.push_back({ nested.begin, nested.begin + nested.length, nested.begin + 4, nested.longForm,
                    Bytes(body.begin() + static_cast<long>(nested.begin), body.begin() + static_cast<long>(nested.begin + 4)), {} });
                continue;
            }
            if (next == Next::More)
                continue;
            Open closed = std::move(open.back());
            open.pop_back();
            if (next == Next::Unsplittable) {
                // The output rebuilt so far is dropped together with its counts, including those
                // passed up by nested sprites.
                closed.out.assign(body.begin() + static_cast<long>(closed.begin), body.begin() + static_cast<long>(closed.begin + 4));
                closed.out.push_back(0); // the END tag
                closed.out.push_back(0);
                closed.counts = StripCounts { 1, 0 };
            }
            // Counts move up one level at a time, so a parent that later proves unsplittable
            // discards those of its children too.
            StripCounts& into = open.empty() ? counts : open.back().counts;
            into.tags += closed.counts.tags;
            into.actionBlocks += closed.counts.actionBlocks;
            if (open.empty()) {
                body = std::move(closed.out);
                return;
            }
            // The header can only be made now, since its length depends on what was removed
            // inside.
            Bytes head = TagHeader(kTagDefineSprite, static_cast<uint32_t>(closed.out.size()), closed.longForm);
            open.back().out.insert(open.back().out.end(), head.begin(), head.end());
            open.back().out.insert(open.back().out.end(), closed.out.begin(), closed.out.end());
        }
    }

    // A sprite body with no tags, or the END tag alone, has nothing to strip (an emptied
    // sprite stays as it is).
    static bool Untouched(const Bytes& body, size_t begin, size_t end)
    {
        // A 6-byte body ending in two zero bytes is left alone, while a 7-byte one is always
        // walked.
        size_t size = end - begin;
        return size < 4
            || (size <= 6 && std::all_of(body.begin() + static_cast<long>(begin + 4), body.begin() + static_cast<long>(end), [](uint8_t b) { return b == 0; }));
    }

    // More means the tag was dealt with, Enter that a nested sprite must be walked first, Done
    // that the end or an END tag was reached, and Unsplittable that a header or a length runs past
    // the sprite.
    enum class Next { More, Enter, Done, Unsplittable };
    struct Nested {
        size_t begin = 0, length = 0;
        bool longForm = false;
    };

    // Handles the next tag of a sprite body read from `at` up to `end`. A nested sprite with
    // tags is not written but given back in `nested`, to be entered.
    Next Step(const Bytes& body, size_t& at, size_t end, Bytes& out, StripCounts& counts, Nested& nested) const
    {
        // A body that stops exactly between two tags counts as complete even without an END tag; a
        // single leftover byte does not.
        if (at >= end)
            return Next::Done;
        if (end - at < 2)
            return Next::Unsplittable;
        uint16_t header = static_cast<uint16_t>(body[at] | body[at + 1] << 8);
        Tagcode code = static_cast<Tagcode>(header >> 6);
        uint32_t length = header & 63;
        bool longForm = length == 63;
        at += 2;
        if (longForm) {
            if (end - at < 4)
                return Next::Unsplittable;
            length = uint32_t { body[at] } | uint32_t { body[at + 1] } << 8 | uint32_t { body[at + 2] } << 16 | uint32_t { body[at + 3] } << 24;
            at += 4;
        }
        // Comparing with the bytes that remain, rather than adding length to `at`, keeps a huge
        // length from wrapping around.
        if (length > end - at)
            return Next::Unsplittable;
        size_t begin = at;
        at += length;
        // END is kept even when listed, since it closes the sprite's tag list.
        if (Listed(code) && code != kTagEnd) {
            ++counts.tags;
            return Next::More;
        }
        if (code == kTagDefineSprite && !Untouched(body, begin, begin + length)) {
            nested = { begin, length, longForm };
            return Next::Enter;
        }
        Bytes tag(body.begin() + static_cast<long>(begin), body.begin() + static_cast<long>(begin + length));
        // A sprite that gets this far is one that Untouched accepted, so it is copied unchanged.
        if (code != kTagDefineSprite && MayHoldScripts(code))
            StripBody(code, tag, counts);
        Bytes head = TagHeader(code, static_cast<uint32_t>(tag.size()), longForm);
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), tag.begin(), tag.end());
        return code == kTagEnd ? Next::Done : Next::More;
    }

    // DefineButton: the button records end with a zero byte, then the actions up to a zero code.
    void StripButton1(Bytes& body, StripCounts& counts) const
    {
        InputMemoryStream memory(body.data(), body.size());
        SWFStream stream(&memory, body.size());
        stream.ReadU16_();
        // The records are read only to find where they end: zero flags close the list, and
        // ReadPastEnd stops the loop on a truncated body.
        while (!stream.ReadPastEnd() && BUTTONRECORD(&stream, 1).flags != 0) {
        }
        size_t actions = static_cast<size_t>(static_cast<uint32_t>(stream.Tell()));
        // A zero here means the action list is already empty, so nothing is changed or counted.
        // Otherwise the actions are cut and a lone zero code takes their place.
        if (actions < body.size() && body[actions] != 0) {
            body.resize(actions);
            body.push_back(0);
            ++counts.actionBlocks;
        }
    }

    // DefineButton2: the action offset counts from its own field, 3 bytes into the body.
    void StripButton2(Bytes& body, StripCounts& counts) const
    {
        if (body.size() < 5)
            return;
        size_t offset = body[3] | body[4] << 8;
        // An offset of 0 says that the button has no actions.
        if (offset == 0)
            return;
        body.resize(std::min(body.size(), 3 + offset));
        body[3] = 0;
        body[4] = 0;
        ++counts.actionBlocks;
    }

    // PlaceObject2 and 3: the clip actions come last, after every other field.
    void StripClipActions(Tagcode code, Bytes& body, StripCounts& counts) const
    {
        // The top bit of the first byte tells whether clip actions are present.
        if (body.empty() || !(body[0] & 0x80))
            return;
        InputMemoryStream memory(body.data(), body.size());
        SWFStream stream(&memory, body.size());
        PLACEOBJECT place;
        place.code = code;
        place.length = static_cast<uint32_t>(body.size());
        place.Read(&stream);
        // The position after Read is taken as the end of the fields to keep; the rest of the body
        // is cut.
        size_t end = std::min(body.size(), static_cast<size_t>(static_cast<uint32_t>(stream.Tell())));
        body.resize(end);
        // The flag has to go with the actions, or a player would look for them after the last
        // field.
        body[0] &= 0x7F;
        ++counts.actionBlocks;
    }

    const std::vector<Tagcode>& m_codes;
    bool m_actions;
};

// Writes through the compressor, remembering a failure.
struct Output {
    // Null when the caller only wants counts; writes then report success without doing anything.
    IStreamWriter* writer;
    bool Write(const void* data, int count) { return !writer || writer->Write(data, count) == count; }
    bool Write(const Bytes& bytes) { return bytes.empty() || Write(bytes.data(), static_cast<int>(bytes.size())); }
};

} // namespace

int Strip(IStreamReader* in, IStreamWriter* out, const std::vector<Tagcode>& codes, StripCounts* counted)
{
    BufferedStreamReader buffered(in);
    uint8_t signature[3];
    if (!ReadExact(&buffered, signature, 3))
        return kStripReadFailed;
    if (signature[1] != 'W' || signature[2] != 'S' || (signature[0] != 'F' && signature[0] != 'C' && signature[0] != 'Z'))
        return kStripNotSWF;
    uint8_t header[5];
    if (!ReadExact(&buffered, header, 5))
        return kStripReadFailed;
    uint32_t fileLength = uint32_t { header[1] } | uint32_t { header[2] } << 8 | uint32_t { header[3] } << 16
        | uint32_t { header[4] } << 24;

    // These eight bytes are never compressed, so they go out before the compressor exists. The
    // signature becomes CWS whatever the input was, and the version is raised to at least 6, the
    // first that allows zlib compression. The length copied here is provisional.
    if (out) {
        uint8_t head[8] = { 'C', 'W', 'S', std::max<uint8_t>(header[0], 6), header[1], header[2], header[3], header[4] };
        if (out->Write(head, 8) != 8)
            return kStripWriteFailed;
    }

    // The decompressor reads on from the same buffered reader, so bytes it has already fetched
    // beyond the header are not lost.
    std::unique_ptr<BufferedStreamReader> decompressor;
    if (signature[0] == 'Z')
        decompressor = std::make_unique<LzmaStreamReader>(&buffered, fileLength);
    else if (signature[0] == 'C')
        decompressor = std::make_unique<ZStreamReader>(&buffered);
    IStreamReader* body = decompressor ? static_cast<IStreamReader*>(decompressor.get()) : &buffered;
    std::unique_ptr<ZStreamWriter> compressor;
    if (out)
        compressor = std::make_unique<ZStreamWriter>(out, -1);
    Output sink { compressor.get() };

    uint8_t rect[1 + 16];
    if (!ReadExact(body, rect, 1))
        return kStripReadFailed;
    int bits = rect[0] >> 3;
    // A RECT is a 5-bit width and four fields of that width, rounded up to whole bytes, hence 5 +
    // 7 = 12. A width of 15 gives 72 / 8 = 9 bytes; the largest, 31, gives 17, which is the size
    // of rect.
    int rectBytes = (4 * bits + 12) / 8;
    if (!ReadExact(body, rect + 1, rectBytes - 1))
        return kStripReadFailed;
    uint8_t frame[4];
    if (!ReadExact(body, frame, 4))
        return kStripReadFailed;
    if (!sink.Write(rect, rectBytes) || !sink.Write(frame, 4))
        return kStripWriteFailed;
    // Tracks the uncompressed size of the output: 8 header bytes, the RECT, then 4 for frame rate
    // and frame count. Removed tags are not added.
    uint64_t running = 8 + static_cast<uint64_t>(rectBytes) + 4;

    Stripper stripper(codes);
    StripCounts counts;
    uint8_t copy[kCopyBuffer];
    for (;;) {
        uint8_t tagHeader[6];
        if (!ReadExact(body, tagHeader, 2))
            return kStripReadFailed;
        uint16_t word = static_cast<uint16_t>(tagHeader[0] | tagHeader[1] << 8);
        Tagcode code = static_cast<Tagcode>(word >> 6);
        uint32_t length = word & 63;
        bool longForm = length == 63;
        if (longForm) {
            if (!ReadExact(body, tagHeader + 2, 4))
                return kStripReadFailed;
            length = uint32_t { tagHeader[2] } | uint32_t { tagHeader[3] } << 8 | uint32_t { tagHeader[4] } << 16
                | uint32_t { tagHeader[5] } << 24;
        }

        if (stripper.Listed(code) && code != kTagEnd) {
            ++counts.tags;
            if (SkipExact(body, length) != length)
                return kStripReadFailed;
            continue;
        }
        // This branch runs without an output too, since the counts come from rewriting the body.
        if (stripper.MayHoldScripts(code)) {
            auto tagBody = ReadBody(body, length);
            if (!tagBody)
                return kStripReadFailed;
            stripper.StripBody(code, *tagBody, counts);
            Bytes head = TagHeader(code, static_cast<uint32_t>(tagBody->size()), longForm);
            if (!sink.Write(head) || !sink.Write(*tagBody))
                return kStripWriteFailed;
            running += head.size() + tagBody->size();
        } else if (out) {
            // The header bytes are passed on as read, so a tag that is not rewritten keeps its
            // stored form.
            if (!sink.Write(tagHeader, longForm ? 6 : 2))
                return kStripWriteFailed;
            uint32_t left = length;
            while (left > 0) {
                int n = static_cast<int>(std::min<uint32_t>(left, kCopyBuffer));
                if (!ReadExact(body, copy, n))
                    return kStripReadFailed;
                if (!sink.Write(copy, n))
                    return kStripWriteFailed;
                left -= static_cast<uint32_t>(n);
            }
            running += (longForm ? 6u : 2u) + uint64_t { length };
        } else if (SkipExact(body, length) != length) {
            return kStripReadFailed;
        }
        // END has been copied by now; whatever follows it in the input is left out.
        if (code == kTagEnd)
            break;
    }

    if (out) {
        // The compressed data must be complete before the seek, as bytes written later would land
        // on the start of the file.
        bool finished = compressor->Finish();
        compressor.reset();
        if (!finished || out->Seek(4) != 0)
            return kStripWriteFailed;
        // The header field has 32 bits and holds the uncompressed size, so larger totals are
        // clamped.
        uint32_t total = static_cast<uint32_t>(std::min<uint64_t>(running, UINT32_MAX));
        uint8_t le[4] = { static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total >> 16),
            static_cast<uint8_t>(total >> 24) };
        if (out->Write(le, 4) != 4)
            return kStripWriteFailed;
    }
    // Reached on success only: a failed call leaves *counted as it was.
    if (counted)
        *counted = counts;
    return counts.tags + counts.actionBlocks;
}

} // namespace xvg::swf
