#include <app/dashboard/list/ui/card_renderer_service.h>

#include "interface_helpers.h"

#include <app/controls/editable_text_field.h>
#include <app/controls/progress_views.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/image_effects.h>
#include <app/foundation/ui/palette.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/ui/attributed_string.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/text_field.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>

namespace ui = platform::ui;

namespace {

// Everything the drawing reads besides the item, made once and only read afterwards, so
// queue threads share it without locks.
struct CardStyle {
    ui::TextAttributes title, disabledTitle, subtitle, disabledSubtitle, overlay;
    ui::BezierPath cardPath = ui::BezierPath::roundedRect({ 0, 0, kQVKevraCardWidth, kQVKevraCardHeight }, kQVDefaultRoundedRectRadius,
        kQVDefaultRoundedRectRadius);
    ui::BezierPath thumbnailPath
        = ui::BezierPath::roundedRect(QVKevraCardRenderer::thumbnailRect(), kQVDefaultRoundedRectRadius, kQVDefaultRoundedRectRadius);
    std::shared_ptr<QVProgressBarVisuals> barVisuals = std::make_shared<QVProgressBarVisuals>(ui::Size { 300, 8 }, 1);
    ui::Color placeholder = qv_cardPlaceholderColor();
    ui::Color disabledBackground = qv_cardBackgroundDisabledColor();

    CardStyle()
    {
        ui::ParagraphStyle titleParagraph;
        titleParagraph.alignment = ui::TextAlignment::Left;
        titleParagraph.lineBreakMode = ui::LineBreakMode::TruncatingMiddle;
        titleParagraph.tighteningFactorForTruncation = 0;
        ui::ParagraphStyle left;
        left.alignment = ui::TextAlignment::Left;
        ui::ParagraphStyle centred;
        centred.alignment = ui::TextAlignment::Center;
        centred.lineBreakMode = ui::LineBreakMode::TruncatingMiddle;

        title.font = qv_kevraCardTitleLabelFontOfSize(21);
        title.foregroundColor = qv_controlTextColor();
        title.paragraphStyle = titleParagraph;
        disabledTitle = title;
        disabledTitle.foregroundColor = qv_cardTextDisabledColor();
        subtitle.font = qv_uiFontOfSize(12);
        subtitle.foregroundColor = qv_controlTextColor();
        subtitle.paragraphStyle = left;
        disabledSubtitle = subtitle;
        disabledSubtitle.foregroundColor = qv_cardTextDisabledColor();
        overlay.font = qv_uiFontOfSize(13);
        overlay.foregroundColor = ui::Color::white(1, 1);
        overlay.paragraphStyle = centred;
    }
};

const CardStyle& style()
{
    static const CardStyle instance;
    return instance;
}

std::string progressTextForExportState(unsigned exportState)
{
    switch (exportState) {
    case 2:
        return qv_listLocalized("listView.listItem.overlay.progressAnimation.text[SaveToFile]");
    case 3:
        return qv_listLocalized("listView.listItem.overlay.progressAnimation.text[Portable]");
    default:
        return qv_listLocalized("listView.listItem.overlay.progressAnimation.text[Downloading]");
    }
}

// The darkened blur of each thumbnail, made once: a downloading card is drawn again for every
// progress value, and an offline library draws many such cards. By the thumbnail's identity
// (held weakly, so a thumbnail let go is never mistaken for a new one at its address), the
// most recent few only; any render thread.
class BlurredThumbnails {
public:
    std::shared_ptr<ui::Image> of(const std::shared_ptr<ui::Image>& thumbnail)
    {
        {
            std::lock_guard guard(m_lock);
            if (auto found = find(thumbnail); found != m_entries.end()) {
                m_entries.splice(m_entries.begin(), m_entries, found);
                return found->blurred;
            }
        }
        auto blurred = qv_darkenBlurredImageWithRadius(*thumbnail, 3);
        ++m_made;
        std::lock_guard guard(m_lock);
        if (auto found = find(thumbnail); found != m_entries.end())
            return found->blurred;
        m_entries.push_front({ thumbnail, blurred });
        m_entries.remove_if([](const Entry& entry) { return entry.source.expired(); });
        while (m_entries.size() > kKept)
            m_entries.pop_back();
        return blurred;
    }
    std::uint64_t made() const { return m_made.load(); }

private:
    // The cards on screen and a margin, at most.
    static constexpr std::size_t kKept = 32;
    struct Entry {
        std::weak_ptr<ui::Image> source;
        std::shared_ptr<ui::Image> blurred;
    };
    std::list<Entry>::iterator find(const std::shared_ptr<ui::Image>& thumbnail)
    {
        return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.source.lock() == thumbnail; });
    }

    std::mutex m_lock;
    std::list<Entry> m_entries; // most recently used first
    std::atomic<std::uint64_t> m_made { 0 };
};

BlurredThumbnails& blurredThumbnails()
{
    static auto* instance = new BlurredThumbnails; // render operations may still run during exit
    return *instance;
}

} // namespace

std::uint64_t QVKevraCardRenderer::blurredThumbnailsMade() { return blurredThumbnails().made(); }

std::shared_ptr<ui::Image> QVKevraCardRenderer::defaultCardImage()
{
    static const std::shared_ptr<ui::Image> image = renderCardForListItem(*QVListItem::create());
    return image;
}

std::shared_ptr<ui::Image> QVKevraCardRenderer::renderCardForListItem(const QVListItem& item, double scale)
{
    auto image = ui::Image::create({ kQVKevraCardWidth, kQVKevraCardHeight }, scale);
    image->lockFocus(true);
    if (auto* context = ui::GraphicsContext::current()) {
        // Card images are layer contents shown at any position: glyphs kept whole-pixel and grey.
        context->setShouldSmoothFonts(false);
        context->setAllowsFontSubpixelPositioning(false);
        context->setAllowsFontSubpixelQuantization(false);
        drawCardForListItem(item);
    }
    image->unlockFocus();
    return image;
}

void QVKevraCardRenderer::drawCardForListItem(const QVListItem& item)
{
    auto* context = ui::GraphicsContext::current();
    if (!context)
        return;
    const CardStyle& s = style();
    const bool exporting = item.isExporting().value();
    const bool enabled = item.isEnabled().value() && !exporting;
    const bool offline = item.isOfflineAndNotAvailable().value();
    const bool downloading = item.isDownloadingFirstTime().value();
    const bool darken = downloading || offline || exporting;

    context->saveGraphicsState();
    context->setFillColor(enabled ? ui::Color::white(1, 1) : s.disabledBackground);
    s.cardPath.fill(*context);
    context->restoreGraphicsState();

    std::shared_ptr<ui::Image> thumbnail = item.image().value();
    if (thumbnail && darken)
        thumbnail = blurredThumbnails().of(thumbnail);
    if (thumbnail) {
        context->saveGraphicsState();
        context->clip(s.thumbnailPath);
        thumbnail->draw(*context, thumbnailRect(), {}, ui::CompositingOperation::SourceOver, 1.0, true);
        context->restoreGraphicsState();
    } else {
        context->saveGraphicsState();
        context->setFillColor(s.placeholder);
        s.thumbnailPath.fill(*context);
        context->restoreGraphicsState();
    }

    auto kevra = item.kevra().value();
    if (kevra) {
        // The cell shows its rename field in the title's place then.
        const bool renameOffered = item.isHovered().value() && item.hasRenameRights().value() == FeatureStatus::available && item.isRenameEnabled().value();
        if (!renameOffered) {
            ui::Rect titleRect = QVKevraCardRenderer::titleRect();
            titleRect.origin.y -= 1;
            ui::AttributedString(item.title().value(), enabled ? s.title : s.disabledTitle).drawInRect(*context, titleRect);
        }
        ui::AttributedString(item.subtitle().value(), enabled ? s.subtitle : s.disabledSubtitle).drawInRect(*context, subtitleRect());
    } else {
        context->saveGraphicsState();
        context->setFillColor(s.placeholder);
        context->fillRect(titlePlaceholderRect());
        context->fillRect(subtitlePlaceholderRect());
        context->restoreGraphicsState();
    }

    if (exporting || (downloading && !offline)) {
        QVProgressBarRenderer::drawAtPoint(progressBarRect().origin, s.barVisuals, item.progress().value());
        renderOverlayText(progressTextForExportState(kevra ? kevra->exportState() : 0));
    }
    if (offline) {
        if (auto icon = ui::Image::named("offline_white"))
            icon->draw(*context, iconFrameForIcon(icon), {}, ui::CompositingOperation::SourceOver, 1.0, true);
        renderOverlayText(qv_listLocalized("listView.listItem.unavailableNoticeLabel[goOnline].text"));
    }
}

void QVKevraCardRenderer::renderOverlayText(const std::string& text)
{
    auto* context = ui::GraphicsContext::current();
    if (!context)
        return;
    ui::Rect rect = overlayRect();
    rect.origin.y -= 3;
    ui::AttributedString(text, style().overlay).drawInRect(*context, rect);
}

namespace {

// The rename field's cell sets the title at the top of its box, as the card draws it there: the
// platform's cell centres a line in its height, which put the title 3 points lower once the
// hover turned it into the field.
class QVKevraTitleFieldCell final : public ui::TextFieldCell {
public:
    ui::Rect titleRectForBounds(const ui::Rect& bounds) const override
    {
        ui::Rect centred = ui::TextFieldCell::titleRectForBounds(bounds);
        // The field is not flipped: its top is the drawing rectangle's largest y.
        centred.origin.y = drawingRectForBounds(bounds).maxY() - centred.size.height;
        return centred;
    }
};

void setTopAlignedCell(ui::TextField& field)
{
    auto cell = std::make_shared<QVKevraTitleFieldCell>();
    const auto& was = *field.cell();
    cell->copySettingsFrom(was);
    cell->setSelectable(was.isSelectable());
    cell->setEditable(was.isEditable());
    // Each of the two clears the other.
    if (was.isBezeled())
        cell->setBezeled(true);
    else
        cell->setBordered(was.isBordered());
    cell->setScrollable(was.isScrollable());
    cell->setWraps(was.wraps());
    cell->setLineBreakMode(was.lineBreakMode());
    field.setCell(cell);
}

} // namespace

std::shared_ptr<QVEditableTextField> QVKevraCardRenderer::titleField()
{
    ui::Rect frame = titleRect();
    frame.origin.x += kQVKevraCardMargin - 2;
    frame.origin.y += kQVKevraCardMargin - 1;
    auto field = QVEditableTextField::create(frame);
    setTopAlignedCell(*field);
    field->setEditable(true);
    field->setBordered(false);
    field->setFont(*style().title.font);
    field->setTextColor(style().title.foregroundColor);
    field->setIdentifier("kevraTitleField");
    field->setMaxWidth(310);
    field->setAlignment(ui::TextAlignment::Left);
    field->setLineBreakMode(ui::LineBreakMode::TruncatingMiddle);
    return field;
}

// ---- render service ----

std::shared_ptr<QVQDKevraCardRendererOperation> QVQDKevraCardRendererOperation::operationWithListItem(
    const std::shared_ptr<QVListItem>& listItem, const std::weak_ptr<QVQDKevraCardRendererDelegate>& delegate, double scale)
{
    return std::make_shared<QVQDKevraCardRendererOperation>(listItem, delegate, scale);
}

QVQDKevraCardRendererOperation::QVQDKevraCardRendererOperation(
    const std::shared_ptr<QVListItem>& listItem, const std::weak_ptr<QVQDKevraCardRendererDelegate>& delegate, double scale)
    : m_delegate(delegate)
    , m_scale(scale)
{
    KEVRA_ASSERT(listItem, "aListItem");
    m_listItem = listItem->copy();
    m_localID = listItem->localID().value_or("");
}

void QVQDKevraCardRendererOperation::main()
{
    if (isCancelled())
        return;
    auto image = QVKevraCardRenderer::renderCardForListItem(*m_listItem, m_scale);
    if (isCancelled())
        return;
    auto self = std::static_pointer_cast<QVQDKevraCardRendererOperation>(shared_from_this());
    platform::dispatch::mainQueue()->async([self, image] {
        if (self->isCancelled())
            return;
        if (auto delegate = self->m_delegate.lock())
            delegate->didRenderCardImage(image, self->m_localID);
    });
}

QVQDKevraCardRendererService::QVQDKevraCardRendererService()
    : m_queue(platform::dispatch::OperationQueue::create("QVQDKevraCardRendererService"))
{
}

QVQDKevraCardRendererService::~QVQDKevraCardRendererService()
{
    // A render still drawing uses the text stack's shared tables: it ends before the service
    // does, so none outlives the list into the process's exit, which frees those tables. The
    // renders post their results and never wait on the main thread.
    m_queue->cancelAllOperations();
    m_queue->waitUntilAllOperationsAreFinished();
}

void QVQDKevraCardRendererService::renderCardWithListItem(
    const std::shared_ptr<QVListItem>& listItem, const std::weak_ptr<QVQDKevraCardRendererDelegate>& delegate)
{
    KEVRA_ASSERT(listItem, "aListItem");
    const std::string localID = listItem->localID().value_or("");
    for (const auto& operation : m_queue->operations()) {
        auto render = std::dynamic_pointer_cast<QVQDKevraCardRendererOperation>(operation);
        if (render && render->localID() == localID)
            render->cancel();
    }
    // Drawn at the screen's backing scale, read here on the main thread.
    m_queue->addOperation(QVQDKevraCardRendererOperation::operationWithListItem(listItem, delegate, ui::Image::defaultScale()));
}
