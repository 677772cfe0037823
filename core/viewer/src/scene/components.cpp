/*
 * Fills the building blocks of scene objects from the document model: style values, geometry,
 * media references and text. Constructors copy what they need into plain fields and settle missing
 * optional values on the spot, so later code need not look at the model for them. Shapes report
 * bounds centred on their own origin, and the separate transform places them in the world.
 * Changing that transform goes through SetTransform, which also announces that the bounds may
 * differ.
 */
#include <kevra/viewer/scene/components.h>

#include <kevra/viewer/scene/kdom_utils.h>
#include <kevra/viewer/scene/scene_entity.h>

namespace kevra::viewer {

namespace {

// Style properties the cascade did not give read as zero, false, black or empty.
double Number(const std::optional<tinykdom2::Double>& value) { return value ? static_cast<double>(*value) : 0.0; }
Color Colour(const std::optional<tinykdom2::Color>& value) { return FromKdomType(value.value_or(tinykdom2::Color())); }

// Keeps the local origin in the middle, so a transform turns and scales the object about its
// centre: 40 by 20 gives (-20, -10, 40, 20).
Rectangle Centred(double width, double height) { return Rectangle(-width / 2, -height / 2, width, height); }

} // namespace

// A missing padding becomes 0, which AddPaddingToBounds takes as no padding and not as a scale of
// zero.
HasPaddingComponent::HasPaddingComponent(const tinykdom2::CalculatedStyleBlock& style) : padding(Number(style.GetPadding())) {}

HasThicknessComponent::HasThicknessComponent(const tinykdom2::CalculatedStyleBlock& style) : thickness(Number(style.GetThickness())) {}

HasRadiusComponent::HasRadiusComponent(const tinykdom2::CalculatedStyleBlock& style) : radius(Number(style.GetRadius())) {}

HasBorderComponent::HasBorderComponent(const tinykdom2::CalculatedStyleBlock& style, const ZComponentFlags&)
    : borderThickness(Number(style.GetBorderThickness()))
    , borderAlpha(Number(style.GetBorderAlpha()))
    , borderColor(Colour(style.GetBorderColor()))
{
}

// A missing fill type means solid. Opacity lives in the separate alpha fields, because
// FromKdomType gives every colour an alpha of 1.
HasFillComponent::HasFillComponent(const tinykdom2::CalculatedStyleBlock& style)
    : fillType(FromKdomType(style.GetFillType().value_or(tinykdom2::FillType(tinykdom2::FillType::kSolid))))
    , alpha(Number(style.GetAlpha()))
    , gradEndAlpha(Number(style.GetGradEndAlpha()))
    , gradStartAlpha(Number(style.GetGradStartAlpha()))
    , color(Colour(style.GetColor()))
    , gradEndColor(Colour(style.GetGradEndColor()))
    , gradStartColor(Colour(style.GetGradStartColor()))
{
}

// The background is shown only if the property is both present and true; testing presence first
// keeps the empty optional from being read.
HasFontComponent::HasFontComponent(const tinykdom2::CalculatedStyleBlock& style, const ZComponentFlags& flags)
    : displayBackground(style.GetDisplayBackground() && static_cast<bool>(*style.GetDisplayBackground()))
    , backgroundAlpha(Number(style.GetBackgroundAlpha()))
    , backgroundPadding(Number(style.GetBackgroundPadding()))
    , backgroundPaddingHorizontal(Number(style.GetDeprecatedBackgroundPaddingHorizontal()))
    , backgroundPaddingVertical(Number(style.GetDeprecatedBackgroundPaddingVertical()))
    , color(Colour(style.GetColor()))
    , backgroundColor(Colour(style.GetBackgroundColor()))
    , fontClass(FromKdomTypeToString(style.GetFontClass()))
{
    // Unless the deprecated padding flag is set, the single padding value replaces both
    // directional ones, whatever the style said about them.
    if (!flags.deprecatedPadding) {
        backgroundPaddingHorizontal = backgroundPadding;
        backgroundPaddingVertical = backgroundPadding;
    }
}

// The changed flag starts out true, so a newly loaded object counts as moved.
TransformedComponent::TransformedComponent(const tinykdom2::Transformed& object)
    : transform(FromKdomType(object.GetLocalToWorld()))
    , transformChanged(true)
{
}

// The new value is stored before the notification, so bounds recomputed in response see it.
// Writing the field directly would skip both the flag and the notification.
void TransformedComponent::SetTransform(const Transform2D& value)
{
    transform = value;
    transformChanged = true;
    SceneEntity::BoundsMayHaveChanged();
}

RectangularComponent::RectangularComponent(const tinykdom2::Rectangular& object) : width(object.GetWidth()), height(object.GetHeight()) {}

Rectangle RectangularComponent::CalcBounds() const { return Centred(width, height); }

CircularComponent::CircularComponent(const tinykdom2::Circular& object) : radius(object.GetRadius()) {}

// The box is the diameter on each side: a radius of 5 gives (-5, -5, 10, 10).
Rectangle CircularComponent::CalcBounds() const { return Centred(2 * radius, 2 * radius); }

CurvedLineComponent::CurvedLineComponent(const tinykdom2::CurvedLine& object)
    : startEndDistance(object.GetStartEndDistance())
    , arcHeight(object.GetArcHeight())
{
}

ConnectorComponent::ConnectorComponent(const tinykdom2::Connector& object) : degenerateInvisible(object.GetDegenerateInvisible()) {}

HasPointsComponent::HasPointsComponent(const tinykdom2::HasPoints& object)
{
    points.reserve(object.GetPoints().size());
    for (const tinykdom2::Point& point : object.GetPoints())
        points.emplace_back(point.x, point.y);
}

PossiblyPlaceholderComponent::PossiblyPlaceholderComponent(const tinykdom2::PossiblyPlaceholder& object)
    : isPlaceholder(object.GetIsPlaceholder())
{
}

// Missing file names, ids and URLs arrive as empty strings, so absent and empty look the same from
// here on.
MediaAssetComponent::MediaAssetComponent(const tinykdom2::MediaAsset& asset)
    : MediaAssetComponent(FromKdomTypeToString(asset.GetAssetSourceFilename()), FromKdomTypeToString(asset.GetOnlineAssetId()),
        FromKdomTypeToString(asset.GetOfflineAssetId()), FromKdomTypeToString(asset.GetOnlineAssetUrl()))
{
}

MediaAssetComponent::MediaAssetComponent(
    std::string assetSourceFilename, std::string onlineAssetId, std::string offlineAssetId, std::string onlineAssetUrl)
    : MediaAsset(std::move(assetSourceFilename), std::move(onlineAssetId), std::move(offlineAssetId), std::move(onlineAssetUrl))
{
}

// The mask stays unset when the document has none. CalcBounds chooses by its presence, so an empty
// rectangle in its place would shrink the bounds to nothing.
TransformedImageComponent::TransformedImageComponent(const tinykdom2::TransformedImage& image)
    : width(image.GetWidth())
    , height(image.GetHeight())
    , imageScaleX(image.GetImageScaleX())
    , imageScaleY(image.GetImageScaleY())
    , isFlipped(image.GetIsFlipped())
    , mask(image.GetMask() ? std::optional<Rectangle>(FromKdomType(*image.GetMask())) : std::nullopt)
{
}

Rectangle TransformedImageComponent::CalcBounds() const
{
    // A mask replaces the image's size but is still scaled, and its position is ignored. A mask of
    // 80 by 40 at a scale of 0.5 gives a centred 40 by 20 box.
    double w = mask ? mask->width : width;
    double h = mask ? mask->height : height;
    return Centred(w * imageScaleX, h * imageScaleY);
}

SwfGraphicsComponent::SwfGraphicsComponent(const tinykdom2::SwfGraphics& swf) : TransformedImageComponent(swf)
{
    // The origin needs both coordinates; if either is missing it stays unset.
    if (swf.GetSwfBoundsLeft() && swf.GetSwfBoundsTop())
        swfBoundsOrigin = std::make_pair(static_cast<double>(*swf.GetSwfBoundsLeft()), static_cast<double>(*swf.GetSwfBoundsTop()));
}

Rectangle SwfGraphicsComponent::CalcBounds() const
{
    // Unlike in the base class, the mask is not scaled here: 80 by 40 stays 80 by 40 at any image
    // scale. Without a mask both classes agree.
    if (mask)
        return Centred(mask->width, mask->height);
    return Centred(width * imageScaleX, height * imageScaleY);
}

PdfComponent::PdfComponent(const tinykdom2::Pdf& pdf)
    : TransformedImageComponent(pdf)
    , transparent(pdf.GetTransparent())
    , pdfBoundsLeft(pdf.GetPdfBoundsLeft())
    , pdfBoundsTop(pdf.GetPdfBoundsTop())
    , pageNumber(pdf.GetPageNumber())
{
}

HasTextComponent::HasTextComponent(const tinykdom2::ZText& object) : text(FromKdomType(object.GetText())) {}

// Matching is exact and case-sensitive, so "YouTube" gives Other, as does any unknown text.
VideoType VideoTypeFromString(const std::string& text)
{
    if (text == "youtube")
        return VideoType::YouTube;
    if (text == "vimeo")
        return VideoType::Vimeo;
    if (text == "video")
        return VideoType::Local;
    return VideoType::Other;
}

HasVideoTypeComponent::HasVideoTypeComponent(const tinykdom2::ZVideo& object) : videoType(VideoTypeFromString(object.GetVideoType())) {}

} // namespace kevra::viewer
