#pragma once

#include <kevra/renderer/xvg/frame_def.h>

#include <glm/mat3x3.hpp>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kevra::xvg {

// Joins runs of compatible shape placements into single shapes whose geometry carries the
// placements' transforms, and runs of uniformly scaled texts into single texts, so a frame
// draws with few entities. Runs once on the job thread, before the frame leaves the job.
class XVGMerger final {
public:
    // The loader job's limit on the path commands of one merged shape.
    static constexpr int32_t kSizeLimit = 8191;

    struct MergeContext {
        struct Entry {
            const TextDef* def = nullptr;
            const Instance* instance = nullptr;
            glm::dmat3 relative { 1 };
        };
        // Keyed by the placement object itself: `output` is reserved whole so none moves.
        std::unordered_map<const Instance*, const Instance*> lastMask;
        std::vector<Instance> output;
        std::vector<Entry> pendingTexts;
    };

    XVGMerger(FrameDef& frame, int32_t sizeLimit);

    void Merge();
    void MergeInstances(std::vector<Instance>& instances);
    void ProcessShape(MergeContext& ctx, const Instance& p);
    void ProcessText(MergeContext& ctx, const Instance* previous, const Instance& p);
    void ProcessMergeableTexts(MergeContext& ctx);

    bool CanMergeGeneric(const MergeContext& ctx, const Instance& a, const Instance& b) const;
    bool CanMergeShape(const MergeContext& ctx, const Instance& a, const ShapeDef& aShape, const Instance& b,
        const ShapeDef& bShape) const;
    bool CanMergeText(const MergeContext& ctx, const Instance& a, const TextDef& aDef, const Instance& b, const TextDef& bDef) const;
    static void CopyInstanceFields(const Instance& source, Instance& target);
    static TBounds2D<float> GetTextBounds(const TextDef& def, const glm::mat3& m);

    int32_t GetNextId() const { return m_nextId; }

private:
    FrameDef& m_frame;
    int32_t m_nextId = 1;
    std::unordered_map<int32_t, ShapeDef> m_mergedShapes;
    std::unordered_map<int32_t, TextDef> m_mergedTexts;
    int32_t m_sizeLimit;
};

} // namespace kevra::xvg
