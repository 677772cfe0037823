/*
 * Collects which tags and tag features a movie uses and decides whether it can be converted. The
 * ExtractFeatures overloads each set bits in one of two sets, m_tags for tag codes and m_features
 * for details inside tags. CheckSwfSupport and IsSWFSupported then read both: a tag counts against
 * the movie only if it is in kDisallowedTags, whereas a single feature bit is enough to reject it.
 * Bits are only added during extraction, so the order of the calls does not matter, but
 * UnsetFeature must come after the extraction it is meant to undo.
 */
#include <kevra/foundation/log.h>
#include <kevra/xvg/swf_features.h>

#include <xvg/swf/display_list_tags.h>

#include <initializer_list>
#include <utility>

namespace kevra::xvg {

namespace {

// Indexed by feature bit, so the order has to follow the feature enum. The blend and filter
// entries must also stay in the order of their numeric codes, because ExtractFeatures computes
// those bits by arithmetic.
const char* const kTagFeatureString[SWFFeatures::kFeatureCount] = {
    "HAS_PLACEOBJECT_BLEND_LAYER",
    "HAS_PLACEOBJECT_BLEND_MULTIPLY",
    "HAS_PLACEOBJECT_BLEND_SCREEN",
    "HAS_PLACEOBJECT_BLEND_LIGHTEN",
    "HAS_PLACEOBJECT_BLEND_DARKEN",
    "HAS_PLACEOBJECT_BLEND_DIFFERENCE",
    "HAS_PLACEOBJECT_BLEND_ADD",
    "HAS_PLACEOBJECT_BLEND_SUBTRACT",
    "HAS_PLACEOBJECT_BLEND_INVERT",
    "HAS_PLACEOBJECT_BLEND_ALPHA",
    "HAS_PLACEOBJECT_BLEND_ERASE",
    "HAS_PLACEOBJECT_BLEND_OVERLAY",
    "HAS_PLACEOBJECT_BLEND_HARDLIGHT",
    "HAS_PLACEOBJECT_BLEND_UNKNOWN",
    "HAS_PLACEOBJECT_FILTER_DROPSHADOW",
    "HAS_PLACEOBJECT_FILTER_BLUR",
    "HAS_PLACEOBJECT_FILTER_GLOW",
    "HAS_PLACEOBJECT_FILTER_BEVEL",
    "HAS_PLACEOBJECT_FILTER_GRADIENTGLOW",
    "HAS_PLACEOBJECT_FILTER_CONVOLUTION",
    "HAS_PLACEOBJECT_FILTER_COLORMATRIX",
    "HAS_PLACEOBJECT_FILTER_GRADIENTBEVEL",
    "HAS_PLACEOBJECT_FILTER_UNKNOWN",
    "HAS_BUTTONRECORD_BLEND",
    "HAS_BUTTONRECORD_FILTERS",
    "HAS_LINESTYLE_NON_SCALING_STROKES",
    "HAS_ALPHA_MASK",
};

// The codes a file may use and still be converted, as inclusive ranges.
const std::pair<int, int> kSupportedAndIgnoredTags[] = {
    { 0, 2 }, { 4, 15 }, { 17, 22 }, { 24, 26 }, { 28, 28 }, { 32, 36 }, { 39, 41 }, { 43, 43 }, { 45, 45 },
    { 48, 48 }, { 56, 59 }, { 62, 66 }, { 69, 71 }, { 73, 77 }, { 82, 83 }, { 86, 89 }, { 93, 93 },
};

// Works by complement, so a code missing from the ranges is disallowed by default. The ranges { 0,
// 2 } and { 4, 15 }, for instance, leave 3 disallowed, and the gap between 36 and 39 does the same
// for 37 and 38.
SWFFeatures::TagSet BuildDisallowedTags()
{
    SWFFeatures::TagSet supported;
    for (auto [first, last] : kSupportedAndIgnoredTags) {
        for (int code = first; code <= last; ++code)
            supported.set(static_cast<size_t>(code));
    }
    return ~supported;
}

} // namespace

const SWFFeatures::TagSet kDisallowedTags = BuildDisallowedTags();

// Accepts any int; a number outside the table yields "?".
const char* SWFFeatures::GetTagFeatureString(int feature)
{
    return feature >= 0 && feature < kFeatureCount ? kTagFeatureString[feature] : "?";
}

// Codes that IsValidTagcode rejects are dropped silently, so they never make a movie unsupported.
void SWFFeatures::ExtractFeatures(::xvg::swf::Tagcode code)
{
    if (IsValidTagcode(code))
        m_tags.set(code);
}

// The set holds one bit per code and no count, so a single call forgets every occurrence of that
// tag.
void SWFFeatures::UnsetFeature(::xvg::swf::Tagcode code)
{
    if (IsValidTagcode(code))
        m_tags.reset(code);
}

// Accepts null, which the sprite overload relies on when its dynamic_cast fails.
void SWFFeatures::ExtractFeatures(const ::xvg::swf::PLACEOBJECT* place)
{
    using ::xvg::swf::PLACEOBJECT;
    if (!place)
        return;
    // Modes 0 and 1 need no blending feature. Modes 2 to 14 map onto bits 0 to 12, so mode 3 sets
    // bit 1, HAS_PLACEOBJECT_BLEND_MULTIPLY; anything higher is reported as unknown.
    if (place->version >= 3 && place->Has(PLACEOBJECT::kHasBlendMode) && place->blend_mode >= 2)
        m_features.set(place->blend_mode <= 14 ? place->blend_mode - 2u : static_cast<unsigned>(HAS_PLACEOBJECT_BLEND_UNKNOWN));
    for (auto& filter : place->filters) {
        // The filter id is an offset from the drop shadow bit: id 2 lands two entries further on,
        // at HAS_PLACEOBJECT_FILTER_GLOW. A null filter or a higher id is recorded as unknown
        // rather than skipped.
        if (filter && filter->filter_id <= ::xvg::swf::FILTER::GRADIENTBEVEL)
            m_features.set(HAS_PLACEOBJECT_FILTER_DROPSHADOW + filter->filter_id);
        else
            m_features.set(HAS_PLACEOBJECT_FILTER_UNKNOWN);
    }
    // Neither flag is enough alone: a clip depth without bitmap caching is an ordinary mask and
    // sets nothing.
    if (place->Has(PLACEOBJECT::kHasClipDepth) && place->Has(PLACEOBJECT::kHasCacheBitmap))
        m_features.set(HAS_ALPHA_MASK);
}

// Applies the tag and placement checks to the tags nested in the sprite. The tag that ends the
// first frame is recorded before the loop stops.
void SWFFeatures::ExtractFeatures(const ::xvg::swf::DEFINESPRITE* sprite)
{
    if (!sprite)
        return;
    for (auto& tag : sprite->tags) {
        ExtractFeatures(tag->code);
        if (tag->code == ::xvg::swf::kTagPlaceObject || tag->code == ::xvg::swf::kTagPlaceObject2
            || tag->code == ::xvg::swf::kTagPlaceObject3)
            ExtractFeatures(dynamic_cast<const ::xvg::swf::PLACEOBJECT*>(tag.get()));
        // Only the sprite's first frame is shown.
        if (tag->code == ::xvg::swf::kTagEnd || tag->code == ::xvg::swf::kTagShowFrame)
            break;
    }
}

void SWFFeatures::ExtractFeatures(const ::xvg::swf::DEFINEBUTTON* button)
{
    using ::xvg::swf::BUTTONRECORD;
    if (!button)
        return;
    for (auto& record : button->records) {
        // The flag alone decides, without looking at the filters themselves.
        if (record.flags & BUTTONRECORD::kHasFilterList)
            m_features.set(HAS_BUTTONRECORD_FILTERS);
        if ((record.flags & BUTTONRECORD::kHasBlendMode) && record.blend_mode >= 2)
            m_features.set(HAS_BUTTONRECORD_BLEND);
    }
}

// Suppressed scaling in one direction is enough to set the feature.
void SWFFeatures::ExtractFeatures(const ::xvg::swf::LINESTYLE2& style)
{
    if (style.no_hscale || style.no_vscale)
        m_features.set(HAS_LINESTYLE_NON_SCALING_STROKES);
}

void SWFFeatures::ExtractFeatures(const ::xvg::swf::LINESTYLEARRAY& styles)
{
    for (auto& style : styles.styles)
        ExtractFeatures(style);
}

// Lists the recorded tags, allowed ones included, one name per line in ascending code order.
// Feature bits are left out.
std::string SWFFeatures::ToString() const
{
    std::string text;
    for (int code = 0; code < kTagCount; ++code) {
        if (m_tags.test(static_cast<size_t>(code))) {
            text += ::xvg::swf::TagString(static_cast<unsigned short>(code));
            text += "\n";
        }
    }
    return text;
}

// Returns the names of everything that stands in the way, tags first and then features. An empty
// result corresponds to IsSWFSupported returning true, so the two must keep the same criteria.
std::vector<std::string> CheckSwfSupport(const SWFFeatures& features)
{
    std::vector<std::string> names;
    SWFFeatures::TagSet disallowed = features.GetTags() & kDisallowedTags;
    for (int code = 0; code < SWFFeatures::kTagCount; ++code) {
        if (disallowed.test(static_cast<size_t>(code)))
            names.emplace_back(::xvg::swf::TagString(static_cast<unsigned short>(code)));
    }
    for (int bit = 0; bit < SWFFeatures::kFeatureCount; ++bit) {
        if (features.GetFeatures().test(static_cast<size_t>(bit)))
            names.emplace_back(SWFFeatures::GetTagFeatureString(bit));
    }
    return names;
}

// Goes through both sets even after the first problem, so that the log shows the complete list of
// reasons.
bool IsSWFSupported(const SWFFeatures& features)
{
    bool supported = true;
    SWFFeatures::TagSet disallowed = features.GetTags() & kDisallowedTags;
    if (disallowed.any()) {
        LogInfo("SWF has unsupported tags:");
        for (int code = 0; code < SWFFeatures::kTagCount; ++code) {
            if (disallowed.test(static_cast<size_t>(code)))
                LogInfo("  %s", ::xvg::swf::TagString(static_cast<unsigned short>(code)));
        }
        supported = false;
    }
    if (features.GetFeatures().any()) {
        LogInfo("SWF has unsupported tag features:");
        for (int bit = 0; bit < SWFFeatures::kFeatureCount; ++bit) {
            if (features.GetFeatures().test(static_cast<size_t>(bit)))
                LogInfo("  %s", SWFFeatures::GetTagFeatureString(bit));
        }
        supported = false;
    }
    return supported;
}

} // namespace kevra::xvg
