/*
 * Joins neighbouring shape and text placements of a frame so that fewer instances are left to
 * draw, while the paint order stays the same. Merge first measures the frame, then sends the main
 * instance list and each sprite's list through MergeInstances. That walk adds a shape to the one
 * last written where CanMergeShape allows it, and gathers texts in a run that
 * ProcessMergeableTexts writes out as one. Merged defs collect under new ids in m_mergedShapes and
 * m_mergedTexts; m_frame keeps its own defs until the last list is done, because the walks still
 * look them up.
 */
#include <kevra/foundation/log.h>
#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/transform.h>
#include <kevra/renderer/xvg/swf_shape_exporter.h>
#include <kevra/renderer/xvg/xvg_merger.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace kevra::xvg {

namespace {

// The converter lets a sprite place itself; the bounds walk stops this deep.
constexpr int kMaxSpriteNesting = 32;

// Bounds count twips while instance translations count pixels, so the matrix goes through
// TwipsMatrix first. A cleared box has no extent to transform and is left out.
void Widen(TBounds2D<float>& box, const TBounds2D<float>& local, const glm::mat3& m)
{
    if (!local.IsCleared())
        box.AddBounds(render::transform::TransformBounds(local, TwipsMatrix(m)));
}

// Adds the box of each leaf under the product of the transforms above it. Clip depths are not
// looked at, so masks and clipped content count in full. The main list is depth 0; a list at depth
// 32 still adds its shapes, images and texts, but its sprites are not entered.
void CalcModelBoundsImpl(const FrameDef& frame, const glm::mat3& parent, const std::vector<Instance>& list,
    TBounds2D<float>& box, int depth)
{
    for (const Instance& p : list) {
        glm::mat3 w = parent * p.transform;
        switch (p.kind) {
        case kKindSprite:
            if (auto it = frame.sprites.find(p.id); it != frame.sprites.end() && depth < kMaxSpriteNesting)
                CalcModelBoundsImpl(frame, w, it->second.instances, box, depth + 1);
            break;
        case kKindShape:
            if (auto it = frame.shapes.find(p.id); it != frame.shapes.end())
                Widen(box, it->second.bounds, w);
            break;
        case kKindImage:
            // Image sizes are in pixels: 64 becomes 1280 twips, to match the other boxes.
            if (auto it = frame.images.find(p.id); it != frame.images.end())
                Widen(box, { { 0, 0 }, { it->second.width * 20.0f, it->second.height * 20.0f } }, w);
            break;
        case kKindText:
            if (auto it = frame.texts.find(p.id); it != frame.texts.end())
                Widen(box, it->second.bounds, w);
            break;
        default:
            break;
        }
    }
}

// A glyph carries a single scale, so a text can only be joined if its transforms hold no rotation,
// skew or unequal factors. The comparison is exact; translation does not matter.
bool UniformScale(const glm::mat3& m) { return m[0][1] == 0 && m[1][0] == 0 && m[0][0] == m[1][1]; }

// A text whose combined transform cannot be inverted never joins a run.
bool Invertible(const glm::mat3& m)
{
    float det = glm::determinant(m);
    return det != 0 && std::isfinite(det);
}

} // namespace

XVGMerger::XVGMerger(FrameDef& frame, int32_t sizeLimit)
    : m_frame(frame)
    , m_sizeLimit(sizeLimit)
{
    int32_t largest = 0;
    for (const auto& [id, def] : frame.shapes)
        largest = std::max(largest, id);
    // Glyphs beyond their font's table have ids but no shape: merged ids must stay clear of them.
    for (const auto& [id, def] : frame.fonts) {
        largest = std::max(largest, id);
        for (const auto& [index, shapeId] : def.glyphs)
            largest = std::max(largest, shapeId);
    }
    for (const auto& [id, def] : frame.texts)
        largest = std::max(largest, id);
    for (const auto& [id, def] : frame.images)
        largest = std::max(largest, id);
    // Shapes and texts draw on this one counter: with 12 as the largest shape id and 40 as the
    // largest glyph id, the first merged def of either kind gets 41.
    m_nextId = largest + 1;

    // A face and glyph index whose shape was found once is not looked up again.
    std::set<std::tuple<std::string, uint8_t, int32_t>> found;
    for (const auto& [fontId, font] : frame.fonts) {
        for (const auto& [index, shapeId] : font.glyphs) {
            auto key = std::tuple { font.face.GetFamily(), font.face.GetFlags(), index };
            if (found.count(key))
                continue;
            if (frame.shapes.count(shapeId))
                found.insert(key);
            else
                LogWarn("XVGMerger could not find shape, font:%s codepoint:%d", font.face.GetFamily(), index);
        }
    }
}

void XVGMerger::Merge()
{
    // The box has to be taken before merging, while the ids in the lists still lead to the old
    // shapes and texts.
    TBounds2D<float> box;
    CalcModelBoundsImpl(m_frame, glm::mat3(1), m_frame.instances, box, 0);
    m_frame.modelBounds = TBounds2D<float>(box.Mins() / 20.0f, box.Maxs() / 20.0f);

    MergeInstances(m_frame.instances);
    for (auto& [id, sprite] : m_frame.sprites)
        MergeInstances(sprite.instances);

    // Glyph outlines are reached through their font's table rather than an instance, so the walks
    // do not carry them over. They keep their old ids, which the tables still name. A shape that
    // is neither placed nor a glyph is dropped here.
    for (const auto& [fontId, font] : m_frame.fonts) {
        for (const auto& [index, shapeId] : font.glyphs) {
            if (m_mergedShapes.count(shapeId))
                continue;
            if (auto it = m_frame.shapes.find(shapeId); it != m_frame.shapes.end())
                m_mergedShapes.emplace(shapeId, it->second);
        }
    }
    m_frame.shapes = std::move(m_mergedShapes);
    m_frame.texts = std::move(m_mergedTexts);
    // A moved-from map has no promised content, so both are cleared.
    m_mergedShapes.clear();
    m_mergedTexts.clear();
}

// Notes for each instance which mask covers it, then builds the new list in ctx.output. The
// context holds pointers into instances, so that vector must stay unchanged until the last line
// replaces it.
void XVGMerger::MergeInstances(std::vector<Instance>& instances)
{
    MergeContext ctx;
    std::vector<const Instance*> masks;
    for (const Instance& p : instances) {
        // A mask with clipDepth 4 still covers an instance at depth 4 and is popped at depth 5.
        // This relies on the list being sorted by depth.
        while (!masks.empty() && masks.back()->clipDepth < p.depth)
            masks.pop_back();
        ctx.lastMask[&p] = masks.empty() ? nullptr : masks.back();
        if (p.clipDepth != 0) {
            if (!masks.empty() && masks.back()->clipDepth < p.clipDepth)
                LogWarn("BuildLastMaskMap:: overlapping clip masks detected");
            masks.push_back(&p);
        }
    }
    // ProcessShape keys lastMask by the address of an element of output, so output must not
    // reallocate. Each input yields at most one output, which makes this reserve enough.
    ctx.output.reserve(instances.size());
    for (size_t i = 0; i < instances.size(); ++i) {
        const Instance& p = instances[i];
        if (p.kind == kKindText) {
            ProcessText(ctx, i == 0 ? nullptr : &instances[i - 1], p);
            continue;
        }
        // Pending texts lie beneath p and must be written before it. An instance of an unknown
        // kind ends the run too, and is itself dropped.
        ProcessMergeableTexts(ctx);
        if (p.kind == kKindSprite || p.kind == kKindImage)
            ctx.output.push_back(p);
        else if (p.kind == kKindShape)
            ProcessShape(ctx, p);
    }
    ProcessMergeableTexts(ctx);
    instances = std::move(ctx.output);
}

// Adds p to the last shape written, or opens a new def for it. Only the end of the output is
// considered, because joining an earlier shape would move p beneath whatever lies between. A shape
// without def or geometry is logged and left out.
void XVGMerger::ProcessShape(MergeContext& ctx, const Instance& p)
{
    auto found = m_frame.shapes.find(p.id);
    if (found == m_frame.shapes.end() || !found->second.shape) {
        LogWarn("XVGMerger::ProcessShape: def ID %d not found", p.id);
        return;
    }
    const ShapeDef& source = found->second;
    ShapeDef* target = nullptr;
    if (!ctx.output.empty()) {
        const Instance& last = ctx.output.back();
        auto merged = m_mergedShapes.find(last.id);
        if (last.kind == kKindShape && merged != m_mergedShapes.end() && CanMergeShape(ctx, last, merged->second, p, source))
            target = &merged->second;
    }
    if (!target) {
        Instance& placed = ctx.output.emplace_back();
        CopyInstanceFields(p, placed);
        // The new instance takes over p's mask, so that CanMergeGeneric can compare the next shape
        // with it.
        ctx.lastMask[&placed] = ctx.lastMask[&p];
        ShapeDef& def = m_mergedShapes[m_nextId];
        def.shape = render::DrawingInterface::Create();
        def.id = m_nextId;
        placed.id = m_nextId++;
        target = &def;
    }
    // A def may be placed several times, so a copy is transformed and the source stays as it was.
    std::unique_ptr<render::DrawingInterface> copy = source.shape->Clone();
    const glm::mat3& m = p.transform;
    // glm indexes by column: m[1][0] is the share of y in the new x.
    copy->Transform(m[0][0], m[1][0], m[0][1], m[1][1], m[2][0], m[2][1]);
    if (p.clipDepth != 0)
        copy->ResetStyles();
    target->shape->Append(std::move(*copy));
    Widen(target->bounds, source.bounds, m);
}

void XVGMerger::ProcessText(MergeContext& ctx, const Instance* previous, const Instance& p)
{
    auto found = m_frame.texts.find(p.id);
    if (found == m_frame.texts.end()) {
        LogWarn("XVGMerger::ProcessText: text def ID %d not found", p.id);
        return;
    }
    const TextDef& def = found->second;
    if (def.shapes.glyphs.empty())
        return;
    if (previous) {
        if (previous->kind != kKindText) {
            ProcessMergeableTexts(ctx);
        } else {
            auto before = m_frame.texts.find(previous->id);
            if (before == m_frame.texts.end()) {
                LogWarn("XVGMerger::ProcessText: previous text def ID %d not found", previous->id);
                return;
            }
            if (!CanMergeText(ctx, *previous, before->second, p, def))
                ProcessMergeableTexts(ctx);
        }
    }
    // A text that cannot be inverted stands alone: the run before it is written out first, and the
    // text itself straight after it is added.
    bool invertible = Invertible(p.transform * def.transform);
    if (!invertible || (!ctx.pendingTexts.empty() && !Invertible(ctx.pendingTexts.front().instance->transform
                                                       * ctx.pendingTexts.front().def->transform)))
        ProcessMergeableTexts(ctx);
    ctx.pendingTexts.push_back({ &def, &p, glm::dmat3(1) });
    if (!invertible)
        ProcessMergeableTexts(ctx);
}

// Writes the run as one text placed with k, the first text's full transform, so the glyphs of the
// others are brought into the first one's space. An empty run writes nothing, which lets callers
// flush at will.
void XVGMerger::ProcessMergeableTexts(MergeContext& ctx)
{
    if (ctx.pendingTexts.empty())
        return;
    const MergeContext::Entry& first = ctx.pendingTexts.front();
    glm::mat3 k = first.instance->transform * first.def->transform;
    bool invertible = Invertible(k);
    glm::mat3 inverse = invertible ? glm::inverse(k) : glm::mat3(1);

    TextDef merged;
    uint32_t faces = 0;
    for (MergeContext::Entry& e : ctx.pendingTexts) {
        // Say the first text is scaled by 2 and moved to x 10, the second scaled by 4 and moved to
        // 30. The inverse maps x to (x - 10) / 2, so relative has scale 2 and offset 10. A glyph
        // at 3 moves to 16, and k draws it at 42, where 4 * 3 + 30 had put it.
        e.relative = glm::dmat3(inverse * e.instance->transform * e.def->transform);
        const TextShapes& shapes = e.def->shapes;
        merged.shapes.fonts.insert(merged.shapes.fonts.end(), shapes.fonts.begin(), shapes.fonts.end());
        // Def bounds already lie outside the def's own transform, so only the instance transform
        // is applied.
        if (invertible)
            Widen(merged.bounds, e.def->bounds, inverse * e.instance->transform);
        else
            merged.bounds.AddBounds(e.def->bounds);
        if (faces == 0) {
            merged.shapes.glyphs = shapes.glyphs;
        } else {
            const glm::dmat3& r = e.relative;
            for (const TextShapes::Glyph& g : shapes.glyphs) {
                TextShapes::Glyph moved = g;
                moved.x = static_cast<float>(r[0][0] * g.x + r[1][0] * g.y + r[2][0]);
                moved.y = static_cast<float>(r[0][1] * g.x + r[1][1] * g.y + r[2][1]);
                moved.scale = static_cast<float>(g.scale * r[0][0]);
                // The font lists are laid end to end: after two fonts, a glyph's font 1 becomes 3.
                moved.font = g.font + static_cast<int32_t>(faces);
                merged.shapes.glyphs.push_back(moved);
            }
        }
        faces += static_cast<uint32_t>(shapes.fonts.size());
    }
    merged.id = m_nextId;

    Instance placed;
    placed.transform = k;
    placed.colorTransform = first.instance->colorTransform;
    placed.depth = first.instance->depth;
    placed.clipDepth = first.instance->clipDepth;
    placed.kind = kKindText;
    placed.id = m_nextId;
    m_mergedTexts.emplace(m_nextId++, std::move(merged));
    ctx.output.push_back(placed);
    ctx.pendingTexts.clear();
}

// Masks compare by address, so two masks that look alike still count as different. A missing
// colour transform does not match a present one, even one that changes nothing.
bool XVGMerger::CanMergeGeneric(const MergeContext& ctx, const Instance& a, const Instance& b) const
{
    if (a.kind != b.kind || (a.kind != kKindShape && a.kind != kKindText))
        return false;
    if (a.colorTransform.has_value() != b.colorTransform.has_value())
        return false;
    if (a.colorTransform && !(*a.colorTransform == *b.colorTransform))
        return false;
    if (a.clipDepth != b.clipDepth)
        return false;
    auto mask = [&](const Instance& i) {
        auto it = ctx.lastMask.find(&i);
        return it == ctx.lastMask.end() ? nullptr : it->second;
    };
    return mask(a) == mask(b);
}

bool XVGMerger::CanMergeShape(const MergeContext& ctx, const Instance& a, const ShapeDef& aShape, const Instance& b,
    const ShapeDef& bShape) const
{
    if (!CanMergeGeneric(ctx, a, b) || !aShape.shape || !bShape.shape)
        return false;
    // With a limit of 100, a merged def of size 90 takes in a shape of 10 but not one of 11. The
    // cast turns a negative limit into a huge one. A single shape above the limit is still kept,
    // in a def of its own.
    return static_cast<uint32_t>(bShape.shape->Size()) + static_cast<uint32_t>(aShape.shape->Size())
        <= static_cast<uint32_t>(m_sizeLimit);
}

bool XVGMerger::CanMergeText(const MergeContext& ctx, const Instance& a, const TextDef& aDef, const Instance& b,
    const TextDef& bDef) const
{
    return CanMergeGeneric(ctx, a, b) && UniformScale(a.transform) && UniformScale(b.transform) && UniformScale(aDef.transform)
        && UniformScale(bDef.transform);
}

// Leaves out the transform, which ProcessShape works into the points, and the id, which the caller
// assigns.
void XVGMerger::CopyInstanceFields(const Instance& source, Instance& target)
{
    target.kind = source.kind;
    target.depth = source.depth;
    target.clipDepth = source.clipDepth;
    target.colorTransform = source.colorTransform;
}

TBounds2D<float> XVGMerger::GetTextBounds(const TextDef& def, const glm::mat3& m)
{
    return render::transform::TransformBounds(def.bounds, TwipsMatrix(m));
}

} // namespace kevra::xvg
