/*
 * Gives the canvas object kinds their own final classes, each joining ZObject with the components
 * that kind needs. Code holding a plain ZObject reaches the kind's data through virtual calls:
 * GetModelBounds for its extent, IsEverVisible for whether it can show at all, IsFlipped for
 * mirrored media. The extent comes from a component's CalcBounds, from the children for a group,
 * from a fixed frame for a video, and is a default Rectangle for kinds that have none of these.
 * Identity, transform and tree links stay in ZObject, whose child setters announce that bounds may
 * have changed, which is what the group's kept bounds depend on.
 */
#pragma once

#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/topic.h>
#include <kevra/viewer/scene/z_object.h>

#include <core/kdom/model.h>

// The object kinds: a ZObject and the components read from its document object. Every
// kind is built from the document object of the same name, its calculated style and the
// component flags of the document's edition.
namespace kevra::viewer {

using KdomStyle = tinykdom2::CalculatedStyleBlock;

// Has no size component, since its extent follows from its children. ZObject::SetChildren and
// AddChild call BoundsMayHaveChanged; code that alters a child's geometry by another route has to
// do the same, or the group may go on answering its old bounds.
class ZGroup final : public ZObject {
public:
    ZGroup(const tinykdom2::ZGroup& object, const KdomStyle& style, const ZComponentFlags& flags);
    // The children's world bounds around the group's position, unscaled by its scale; the
    // rotation is left out. Kept until bounds anywhere may have changed.
    Rectangle GetModelBounds() const override;

private:
    // Const, like GetModelBounds, because a query may have to refresh the kept bounds; it can do
    // so only through the mutable fields below.
    void KeepBounds() const;
    Rectangle ChildrenBounds(uint64_t generation) const;

    // Mutable so that const queries can replace it. Asking a const group for its bounds can
    // therefore write to the group, and is not a pure read of memory.
    mutable Rectangle m_keptBounds;
    // Ties m_keptBounds to the generation it was taken in; the two have to change together, or old
    // bounds would pass for current ones.
    mutable uint64_t m_keptGeneration = 0;
    mutable bool m_summing = false;
};

// An object kind of its own, not the isPlaceholder state of images, texts and PDFs. It lacks
// PossiblyPlaceholderComponent and keeps ZObject's IsEverVisible, so it answers true.
class ZPlaceholder final : public ZObject, public HasBorderComponent, public RectangularComponent {
public:
    ZPlaceholder(const tinykdom2::ZPlaceholder& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return RectangularComponent::CalcBounds(); }
};

class ZBracketFrame final : public ZObject, public HasBorderComponent, public HasFillComponent, public HasThicknessComponent, public RectangularComponent {
public:
    ZBracketFrame(const tinykdom2::ZBracketFrame& object, const KdomStyle& style, const ZComponentFlags& flags);
    // The qualified call asks the rectangular component alone. Border and thickness sit in
    // separate bases and are not added here, so a thick bracket reports the same model bounds as a
    // thin one of equal size.
    Rectangle GetModelBounds() const override { return RectangularComponent::CalcBounds(); }
};

class ZRectangleFrame final : public ZObject, public HasBorderComponent, public HasFillComponent, public HasRadiusComponent, public RectangularComponent {
public:
    ZRectangleFrame(const tinykdom2::ZRectangleFrame& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return RectangularComponent::CalcBounds(); }
};

class ZCircleFrame final : public ZObject, public HasBorderComponent, public HasFillComponent, public HasThicknessComponent, public RectangularComponent {
public:
    ZCircleFrame(const tinykdom2::ZCircleFrame& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return RectangularComponent::CalcBounds(); }
};

// IsEverVisible is not overridden, so despite the name this kind answers true, like the other
// frames.
class ZInvisibleFrame final : public ZObject, public HasBorderComponent, public HasFillComponent, public RectangularComponent {
public:
    ZInvisibleFrame(const tinykdom2::ZInvisibleFrame& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return RectangularComponent::CalcBounds(); }
};

class ZZoomArea final : public ZObject, public RectangularComponent {
public:
    ZZoomArea(const tinykdom2::ZZoomArea& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return RectangularComponent::CalcBounds(); }
};

// Lines, arrows, texts, markers and pencils get their size from their views only.
class ZLine final : public ZObject, public CurvedLineWithThicknessComponent, public HasFillComponent, public ConnectorComponent {
public:
    ZLine(const tinykdom2::ZLine& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return {}; }
    // The one condition that hides a line for good; otherwise it counts as visible even though its
    // model bounds are a default Rectangle. Do not use the model bounds to decide whether a line
    // can be seen.
    bool IsEverVisible() const override { return !degenerateInvisible; }
};

class ZSwfGraphics final : public ZObject, public MediaAssetComponent, public PossiblyPlaceholderComponent, public SwfGraphicsComponent {
public:
    ZSwfGraphics(const tinykdom2::ZSwfGraphics& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return SwfGraphicsComponent::CalcBounds(); }
    bool IsEverVisible() const override { return !isPlaceholder; }
    // The virtual method and the data member differ only in the capital letter. The override lets
    // code that holds a base reference read the flag without knowing the kind.
    bool IsFlipped() const override { return isFlipped; }
};

class ZImage final : public ZObject, public MediaAssetComponent, public PossiblyPlaceholderComponent, public ImageComponent {
public:
    ZImage(const tinykdom2::ZImage& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return ImageComponent::CalcBounds(); }
    bool IsEverVisible() const override { return !isPlaceholder; }
    bool IsFlipped() const override { return isFlipped; }
};

class ZSquare final : public ZObject, public HasBorderComponent, public HasFillComponent, public RectangularComponent {
public:
    ZSquare(const tinykdom2::ZSquare& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return RectangularComponent::CalcBounds(); }
};

class ZCircle final : public ZObject, public CircularComponent, public HasBorderComponent, public HasFillComponent, public HasThicknessComponent {
public:
    ZCircle(const tinykdom2::ZCircle& object, const KdomStyle& style, const ZComponentFlags& flags);
    // Takes its extent from CircularComponent, whereas ZCircleFrame is sized by a
    // RectangularComponent; code handling both cannot read their size through one component type.
    Rectangle GetModelBounds() const override { return CircularComponent::CalcBounds(); }
};

class ZTriangle final : public ZObject, public HasBorderComponent, public HasFillComponent, public RectangularComponent {
public:
    ZTriangle(const tinykdom2::ZTriangle& object, const KdomStyle& style, const ZComponentFlags& flags);
    // The extent of the rectangular component, not of the three-sided outline.
    Rectangle GetModelBounds() const override { return RectangularComponent::CalcBounds(); }
};

class ZArrow final : public ZObject, public CurvedLineWithThicknessComponent, public HasBorderComponent, public HasFillComponent, public ConnectorComponent {
public:
    ZArrow(const tinykdom2::ZArrow& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return {}; }
    bool IsEverVisible() const override { return !degenerateInvisible; }
};

class ZText final : public ZObject, public HasFontComponent, public HasTextComponent, public PossiblyPlaceholderComponent {
public:
    ZText(const tinykdom2::ZText& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return {}; }
    bool IsEverVisible() const override { return !isPlaceholder; }
    bool IsTextNudgeEnabled() const { return m_textNudge; }
    bool IsTwipsSnappingEnabled() const { return m_twipsSnapping; }

private:
    // Neither flag has a default initialiser, so the constructor must set both; reading one left
    // unset would be undefined. There are no setters.
    bool m_textNudge;
    bool m_twipsSnapping;
};

class ZVideo final : public ZObject, public HasVideoTypeComponent, public MediaAssetComponent {
public:
    ZVideo(const tinykdom2::ZVideo& object, const KdomStyle& style, const ZComponentFlags& flags);
    // A fixed frame: 480 × 270 for an uploaded video file, 320 × 240 otherwise.
    Rectangle GetModelBounds() const override;
    // Only stores the flag: no download starts or stops here and no view is told. Code that needs
    // the change to take effect has to act on it separately. ShowPlayButton works the same way.
    void SetVideoDownloadEnabled(bool enabled) { m_videoDownloadEnabled = enabled; }
    bool IsVideoDownloadEnabled() const { return m_videoDownloadEnabled; }
    void ShowPlayButton(bool visible) { m_playButtonVisible = visible; }
    bool IsPlayButtonVisible() const { return m_playButtonVisible; }

private:
    bool m_videoDownloadEnabled = true;
    bool m_playButtonVisible = true;
};

class ZMarker final : public ZObject, public HasFillComponent, public HasPointsComponent, public HasThicknessComponent {
public:
    ZMarker(const tinykdom2::ZMarker& object, const KdomStyle& style, const ZComponentFlags& flags);
    // The points are not measured here, so a marker with many points still reports a default
    // Rectangle; its real extent has to be asked of the view.
    Rectangle GetModelBounds() const override { return {}; }
};

class ZPencil final : public ZObject, public HasFillComponent, public HasPointsComponent, public HasThicknessComponent {
public:
    ZPencil(const tinykdom2::ZPencil& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return {}; }
};

class ZPdf final : public ZObject, public MediaAssetComponent, public PdfComponent, public PossiblyPlaceholderComponent {
public:
    ZPdf(const tinykdom2::ZPdf& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return PdfComponent::CalcBounds(); }
    bool IsEverVisible() const override { return !isPlaceholder; }
    bool IsFlipped() const override { return isFlipped; }
};

// Unlike ZPdf it has no placeholder component, so it keeps ZObject's IsEverVisible and answers
// true.
class ZChartPdf final : public ZObject, public MediaAssetComponent, public PdfComponent {
public:
    ZChartPdf(const tinykdom2::ZChartPdf& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return PdfComponent::CalcBounds(); }
    bool IsFlipped() const override { return isFlipped; }
};

// Shape kinds: 0 none, 1 ellipse, 2 rectangle, 3 triangle.
class ZShape final : public ZObject, public HasBorderComponent, public HasFillComponent, public RectangularComponent, public HasThicknessComponent {
public:
    ZShape(const tinykdom2::ZShape& object, const KdomStyle& style, const ZComponentFlags& flags);
    Rectangle GetModelBounds() const override { return RectangularComponent::CalcBounds(); }
    // Tells which outline to draw. GetObjectType cannot, as it names the object kind and not the
    // outline: a value of 1 here is an ellipse, while 1 as an ObjectType is a group.
    int GetShapeType() const { return m_shapeType; }

private:
    // Has no default initialiser, so a constructor has to give it a value before GetShapeType is
    // called.
    int m_shapeType;
};

class ZTopicContainer final : public ZObject {
public:
    ZTopicContainer(const tinykdom2::ZTopicContainer& object, const KdomStyle& style, const ZComponentFlags& flags);
    // Without a document object.
    ZTopicContainer(std::string id, TopicType type);
    Rectangle GetModelBounds() const override { return {}; }
    // Refers to the topic held inside this container, so changes made through it are changes to
    // the container's own topic, and the reference must not be used after the container is
    // destroyed.
    Topic& GetTopic() { return m_topic; }
    const Topic& GetTopic() const { return m_topic; }

private:
    Topic m_topic;
};

} // namespace kevra::viewer
