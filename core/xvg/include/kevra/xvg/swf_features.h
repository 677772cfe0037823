#pragma once

#include <xvg/swf/tag.h>

#include <bitset>
#include <string>
#include <vector>

namespace xvg::swf {
class PLACEOBJECT;
class DEFINESPRITE;
class DEFINEBUTTON;
class LINESTYLE2;
struct LINESTYLEARRAY;
} // namespace xvg::swf

namespace kevra::xvg {

// The tag codes and drawing features a SWF uses, collected while it is converted, from which
// the support check decides whether the native result may be shown.
class SWFFeatures final {
public:
    static constexpr int kTagCount = 94;
    static constexpr int kFeatureCount = 27;
    using TagSet = std::bitset<kTagCount>;
    using FeatureSet = std::bitset<kFeatureCount>;

    enum Feature : int {
        HAS_PLACEOBJECT_BLEND_LAYER = 0,
        HAS_PLACEOBJECT_BLEND_UNKNOWN = 13,
        HAS_PLACEOBJECT_FILTER_DROPSHADOW = 14,
        HAS_PLACEOBJECT_FILTER_UNKNOWN = 22,
        HAS_BUTTONRECORD_BLEND = 23,
        HAS_BUTTONRECORD_FILTERS = 24,
        HAS_LINESTYLE_NON_SCALING_STROKES = 25,
        HAS_ALPHA_MASK = 26,
    };

    static bool IsValidTagcode(::xvg::swf::Tagcode code) { return code < kTagCount; }
    static const char* GetTagFeatureString(int feature);

    void ExtractFeatures(::xvg::swf::Tagcode code);
    void UnsetFeature(::xvg::swf::Tagcode code);
    void ExtractFeatures(const ::xvg::swf::PLACEOBJECT* place);
    void ExtractFeatures(const ::xvg::swf::DEFINESPRITE* sprite);
    void ExtractFeatures(const ::xvg::swf::DEFINEBUTTON* button);
    void ExtractFeatures(const ::xvg::swf::LINESTYLE2& style);
    void ExtractFeatures(const ::xvg::swf::LINESTYLEARRAY& styles);

    // The names of the codes met, in increasing code, each followed by "\n".
    std::string ToString() const;

    const TagSet& GetTags() const { return m_tags; }
    const FeatureSet& GetFeatures() const { return m_features; }

private:
    TagSet m_tags;
    FeatureSet m_features;
};

// Every code from 0 to 93 outside the list a convertible file may use.
extern const SWFFeatures::TagSet kDisallowedTags;

// The disallowed tags present (increasing code), then the features present (increasing bit);
// empty when the file is supported.
std::vector<std::string> CheckSwfSupport(const SWFFeatures& features);
// The verdict, logging what it rejects.
bool IsSWFSupported(const SWFFeatures& features);

} // namespace kevra::xvg
