#pragma once

#include <kevra/foundation/color.h>
#include <kevra/foundation/rectangle.h>
#include <kevra/foundation/transform2d.h>
#include <kevra/text/text.h>
#include <kevra/viewer/assets/media_asset.h>

#include <core/kdom/calculated_style_block.h>
#include <core/kdom/model.h>

#include <glm/vec2.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The parts a viewer object is made of: plain values converted once from the document
// object or its calculated style; only the transform changes afterwards.
namespace kevra::viewer {

class ZObject;

// How the scene builds objects for the document's edition.
struct ZComponentFlags {
    bool deprecatedPadding = false; // text backgrounds keep separate horizontal and vertical padding
    bool textNudge = false;
    bool twipsSnapping = false;
};

// Fill kinds of HasFillComponent.
enum FillKind : int { FILL_LINEAR_GRADIENT = 0, FILL_RADIAL_GRADIENT = 1, FILL_SOLID = 2 };

// From the style block.

struct HasPaddingComponent {
    HasPaddingComponent() : padding(0) {}
    explicit HasPaddingComponent(const tinykdom2::CalculatedStyleBlock& style);
    double padding;
};

struct HasThicknessComponent {
    explicit HasThicknessComponent(const tinykdom2::CalculatedStyleBlock& style);
    double thickness;
};

// The corner rounding of rectangle frames.
struct HasRadiusComponent {
    explicit HasRadiusComponent(const tinykdom2::CalculatedStyleBlock& style);
    double radius;
};

struct HasBorderComponent {
    HasBorderComponent(const tinykdom2::CalculatedStyleBlock& style, const ZComponentFlags& flags);
    double borderThickness;
    double borderAlpha;
    Color borderColor;
};

struct HasFillComponent {
    explicit HasFillComponent(const tinykdom2::CalculatedStyleBlock& style);
    int fillType;
    double alpha;
    double gradEndAlpha;
    double gradStartAlpha;
    Color color;
    Color gradEndColor;
    Color gradStartColor;
};

struct HasFontComponent {
    // Without the deprecated-padding flag both background paddings are the background padding.
    HasFontComponent(const tinykdom2::CalculatedStyleBlock& style, const ZComponentFlags& flags);
    bool displayBackground;
    double backgroundAlpha;
    double backgroundPadding;
    double backgroundPaddingHorizontal;
    double backgroundPaddingVertical;
    Color color; // the text's base colour
    Color backgroundColor;
    std::string fontClass;
};

// From the document object.

struct TransformedComponent {
    // The identity, still to be applied.
    TransformedComponent() : transformChanged(true) {}
    explicit TransformedComponent(const tinykdom2::Transformed& object);
    // Marks the transform changed, for the view to apply.
    void SetTransform(const Transform2D& transform);
    Transform2D transform;
    bool transformChanged;
};

struct RectangularComponent {
    explicit RectangularComponent(const tinykdom2::Rectangular& object);
    Rectangle CalcBounds() const;
    double width;
    double height;
};

struct CircularComponent {
    explicit CircularComponent(const tinykdom2::Circular& object);
    Rectangle CalcBounds() const;
    double radius;
};

struct CurvedLineComponent {
    explicit CurvedLineComponent(const tinykdom2::CurvedLine& object);
    double startEndDistance;
    double arcHeight;
};

struct ConnectorComponent {
    explicit ConnectorComponent(const tinykdom2::Connector& object);
    bool degenerateInvisible;
};

struct HasPointsComponent {
    explicit HasPointsComponent(const tinykdom2::HasPoints& object);
    std::vector<glm::dvec2> points;
};

struct PossiblyPlaceholderComponent {
    explicit PossiblyPlaceholderComponent(const tinykdom2::PossiblyPlaceholder& object);
    bool isPlaceholder;
};

// An absent document field gives an empty text.
struct MediaAssetComponent : public MediaAsset {
    explicit MediaAssetComponent(const tinykdom2::MediaAsset& asset);
    MediaAssetComponent(std::string assetSourceFilename, std::string onlineAssetId, std::string offlineAssetId, std::string onlineAssetUrl);
};

struct TransformedImageComponent {
    explicit TransformedImageComponent(const tinykdom2::TransformedImage& image);
    // Centred on the origin: the mask's size (else the image's) times the image scale.
    Rectangle CalcBounds() const;
    double width;
    double height;
    double imageScaleX;
    double imageScaleY;
    bool isFlipped;
    std::optional<Rectangle> mask;
};

struct ImageComponent : public TransformedImageComponent {
    explicit ImageComponent(const tinykdom2::Image& image) : TransformedImageComponent(image) {}
};

struct SwfGraphicsComponent : public TransformedImageComponent {
    explicit SwfGraphicsComponent(const tinykdom2::SwfGraphics& swf);
    // A mask's size is not scaled: the movie's own units already are.
    Rectangle CalcBounds() const;
    // Only when the document gives both the left and the top.
    std::optional<std::pair<double, double>> swfBoundsOrigin;
};

struct PdfComponent : public TransformedImageComponent {
    explicit PdfComponent(const tinykdom2::Pdf& pdf);
    Rectangle CalcBounds() const { return TransformedImageComponent::CalcBounds(); }
    bool transparent;
    double pdfBoundsLeft;
    double pdfBoundsTop;
    int pageNumber;
};

struct HasTextComponent {
    explicit HasTextComponent(const tinykdom2::ZText& object);
    Text text;
};

struct HasVideoTypeComponent {
    explicit HasVideoTypeComponent(const tinykdom2::ZVideo& object);
    VideoType videoType;
};

// "youtube", "video", "vimeo", exactly; anything else is another source.
VideoType VideoTypeFromString(const std::string& text);

struct CurvedLineWithThicknessComponent : public HasThicknessComponent, public CurvedLineComponent {
    CurvedLineWithThicknessComponent(const tinykdom2::CurvedLine& object, const tinykdom2::CalculatedStyleBlock& style)
        : HasThicknessComponent(style), CurvedLineComponent(object)
    {
    }
};

// The members of a smart structure; the objects belong to the scene.
class SmartStructureComponent {
public:
    SmartStructureComponent() = default;
    SmartStructureComponent(std::vector<ZObject*> children, ZObject* baseline) : m_children(std::move(children)), m_baseline(baseline) {}
    const std::vector<ZObject*>& GetChildren() const { return m_children; }
    ZObject* GetBaseline() const { return m_baseline; }

private:
    std::vector<ZObject*> m_children;
    ZObject* m_baseline = nullptr;
};

} // namespace kevra::viewer
