/*
 * Fetches the body bytes a tag has not parsed into fields, moves a tag's window on to the tag's
 * end, and names tag codes. ReadData and Flush both work out what is left from TagEndPosition and
 * a stream position, and both only go forward.
 */
#include <xvg/swf/swf_stream.h>
#include <xvg/swf/tag.h>

#include <algorithm>

namespace xvg::swf {

namespace {

// Grows the result only as bytes arrive, so a size taken from the file costs memory only
// for data that is really there.
std::vector<uint8_t> ReadUpTo(SWFStream* stream, uint64_t size)
{
    constexpr uint64_t kChunk = 64 * 1024;
    std::vector<uint8_t> data;
    while (data.size() < size) {
        size_t have = data.size();
        int want = static_cast<int>(std::min(kChunk, size - have));
        // If a size claims 4 GB and 100 bytes are left, one 64 KB chunk is allocated and then cut
        // to 100.
        data.resize(have + static_cast<size_t>(want));
        int got = stream->Read(data.data() + have, want);
        if (got < want) {
            data.resize(have + static_cast<size_t>(std::max(got, 0)));
            break;
        }
    }
    return data;
}

// Indexed by tag code, so each name must stay in its place. Codes without a name hold "?".
const char* const kTagNames[94] = {
    "END", "SHOWFRAME", "DEFINESHAPE", "FREECHARACTER", "PLACEOBJECT", "REMOVEOBJECT", "DEFINEBITS",
    "DEFINEBUTTON", "JPEGTABLES", "SETBACKGROUND", "DEFINEFONT", "DEFINETEXT", "DOACTION",
    "DEFINEFONTINFO", "DEFINESOUND", "STARTSOUND", "STOPSOUND", "DEFINEBUTTONSOUND", "SOUNDSTREAMHEAD",
    "SOUNDSTREAMBLOCK", "DEFINEBITSLOSSLESS", "DEFINEBITSJPEG2", "DEFINESHAPE2", "DEFINEBUTTONCXFORM",
    "PROTECT", "PATHSAREPOSTSCRIPT", "PLACEOBJECT2", "?", "REMOVEOBJECT2", "SYNCFRAME", "?", "FREEALL",
    "DEFINESHAPE3", "DEFINETEXT2", "DEFINEBUTTON2", "DEFINEBITSJPEG3", "DEFINEBITSLOSSLESS2",
    "DEFINEEDITTEXT", "DEFINEVIDEO", "DEFINESPRITE", "NAMECHARACTER", "SERIALNUMBER", "DEFINETEXTFORMAT",
    "FRAMELABEL", "DEFINEBEHAVIOR", "SOUNDSTREAMHEAD2", "DEFINEMORPHSHAPE", "FRAMETAG", "DEFINEFONT2",
    "GENCOMMAND", "DEFINECOMMANDOBJ", "CHARACTERSET", "FONTREF", "DEFINEFUNCTION", "PLACEFUNCTION",
    "GENTAGOBJECT", "EXPORTASSETS", "IMPORTASSETS", "ENABLEDEBUGGER", "DOINITACTION", "DEFINEVIDEOSTREAM",
    "VIDEOFRAME", "DEFINEFONTINFO2", "DEBUGID", "ENABLEDEBUGGER2", "SCRIPTLIMITS", "SETTABINDEX", "?", "?",
    "FILEATTRIBUTES", "PLACEOBJECT3", "IMPORTASSETS2", "?", "DEFINEFONTALIGNZONES", "CSMTEXTSETTINGS",
    "DEFINEFONT3", "SYMBOLCLASS", "METADATA", "DEFINESCALINGGRID", "?", "?", "?", "DOABC", "DEFINESHAPE4",
    "DEFINEMORPHSHAPE2", "?", "DEFINESCENEANDFRAMELABELDATA", "DEFINEBINARYDATA", "DEFINEFONTNAME",
    "STARTSOUND2", "DEFINEBITSJPEG4", "DEFINEFONT4", "?", "ENABLETELEMETRY",
};

} // namespace

// A positive size reads up to that many bytes, 0 reads to the tag's end and a negative one gives
// nothing. It does not seek: from must be where the stream stands, and serves only to work out the
// rest.
std::vector<uint8_t> Tag::ReadData(SWFStream* stream, int from, int size) const
{
    if (size < 0)
        return {};
    if (size > 0)
        return ReadUpTo(stream, static_cast<uint64_t>(size));
    // The cast reads a position above 2^31 that was stored in an int as unsigned again. In 64 bits
    // the difference can go negative when from lies past the end.
    int64_t rest = int64_t { TagEndPosition() } - static_cast<uint32_t>(from);
    if (rest <= 0)
        return {};
    return ReadUpTo(stream, static_cast<uint64_t>(rest));
}

// Does nothing once the stream is at or past the tag's end, so calling it again is harmless.
void TagStream::Flush()
{
    if (!tag || !stream)
        return;
    int64_t rest = int64_t { tag->TagEndPosition() } - static_cast<uint32_t>(stream->Tell());
    if (rest > 0)
        SkipBytes(stream.get(), static_cast<uint64_t>(rest));
}

const char* TagString(unsigned short code)
{
    return code < 94 ? kTagNames[code] : "?";
}

} // namespace xvg::swf
