/*
 * Shows a card with an image, a title and a one-line subtitle in which an application's name is a
 * clickable link. create() builds the card layer and the subviews once, and the setters then push
 * content into them. The subtitle is spread over a label, a button and a second label, and
 * layout() measures their texts so that they read as one sentence. Because layout() reads the
 * stored image and the subviews' current texts, a setter stores its content before it asks for
 * layout.
 */
#include <app/dashboard/list/ui/search_placeholder_cell.h>

#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>
#include <app/shell/kind.h>

#include <platform/ui/attributed_string.h>
#include <platform/ui/layer.h>

#include <algorithm>
#include <cmath>

namespace ui = platform::ui;

namespace {

// The card's layout metrics, in points.
constexpr double kImageViewLeading = 41, kImageViewTrailing = 40, kImageViewTop = 63, kImageViewBottomToTitleTop = 52,
                 kTitleBottomToSubtitleTop = 12, kTitleLeading = 25, kStandardSpacing = 8, kSubtitlePrefixLeading = 25;

// The origin stays zero because layout() sets the real frame later.
std::shared_ptr<ui::TextField> plainLabel(ui::Size size)
{
    auto field = ui::TextField::create({ {}, size });
    field->setDrawsBackground(false);
    field->setBordered(false);
    field->setEditable(false);
    return field;
}

ui::TextAttributes subtitleAttributes(bool link)
{
    ui::TextAttributes attributes;
    attributes.font = qv_searchPlaceholderCardSubtitleFontOfSize(12);
    attributes.foregroundColor = qv_placeholderKevraCardSubtitleColor();
    if (link)
        attributes.underlineStyle = ui::UnderlineStyle::Single;
    return attributes;
}

// The width a hugging view takes: its content's, never below what it started with.
double huggingWidth(const ui::AttributedString& text, double minimum) { return std::max(minimum, std::ceil(text.size().width) + 4); }

} // namespace

SearchPlaceholderListItemCell::SearchPlaceholderListItemCell() : QVListItemCell({ {}, QVListItemCellGetSize() }) {}

// The constructor makes no subviews and the setters dereference them, so a usable cell has to come
// from here.
std::shared_ptr<SearchPlaceholderListItemCell> SearchPlaceholderListItemCell::create()
{
    auto cell = std::make_shared<SearchPlaceholderListItemCell>();
    cell->build();
    return cell;
}

void SearchPlaceholderListItemCell::build()
{
    setWantsLayer(true);
    m_cardLayer = ui::Layer::create();
    m_cardLayer->setFrame({ kQVKevraCardMargin, kQVKevraCardMargin, kQVKevraCardWidth, kQVKevraCardHeight });
    m_cardLayer->setCornerRadius(kQVDefaultRoundedRectRadius);
    m_cardLayer->setShadowColor(qv_cardShadowColor());
    m_cardLayer->setShadowRadius(3);
    m_cardLayer->setShadowOpacity(1.0);
    m_cardLayer->setShadowOffset({ 0, 1 });
    m_cardLayer->setBackgroundColor(ui::Color::white());
    layer()->addSublayer(m_cardLayer);

    m_imageView = ui::ImageView::create({ 0, 0, 275, 80 });
    m_titleLabel = plainLabel({ 320, 24 });
    m_prefixLabel = plainLabel({ 100, 15 });
    m_prefixLabel->setSelectable(true);
    m_linkButton = ui::Button::create({ 0, 0, 15, 15 });
    m_linkButton->setBezelStyle(ui::BezelStyle::TexturedSquare);
    m_linkButton->setBordered(false);
    m_suffixLabel = plainLabel({ 10, 15 });
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>> { m_imageView, m_titleLabel, m_prefixLabel, m_linkButton, m_suffixLabel })
        addSubview(view);
    layout();
}

void SearchPlaceholderListItemCell::setTitle(const std::string& title)
{
    m_title = title;
    ui::TextAttributes attributes;
    attributes.font = qv_kevraCardTitleLabelFontOfSize(18);
    attributes.foregroundColor = qv_kevraCardTitleColor();
    m_titleLabel->setAttributedStringValue(ui::AttributedString(title, attributes));
    setNeedsLayout(true);
}

// Cuts the text at the first occurrence of the name: with "Foo", the text "Open in Foo now"
// becomes "Open in ", "Foo" and " now". Without a match the prefix takes the whole text, and the
// empty link and suffix clear what an earlier subtitle left there.
void SearchPlaceholderListItemCell::setSubtitle(const std::string& subtitle)
{
    m_subtitle = subtitle;
    std::string name = qv_otherApplicationName();
    // An empty name would match at 0 and push the whole text into the suffix, so it counts as no
    // match.
    auto at = name.empty() ? std::string::npos : subtitle.find(name);
    std::string prefix = at == std::string::npos ? subtitle : subtitle.substr(0, at);
    std::string link = at == std::string::npos ? std::string() : name;
    std::string suffix = at == std::string::npos ? std::string() : subtitle.substr(at + name.size());
    m_prefixLabel->setAttributedStringValue(ui::AttributedString(prefix, subtitleAttributes(false)));
    m_linkButton->setAttributedTitle(ui::AttributedString(link, subtitleAttributes(true)));
    m_suffixLabel->setAttributedStringValue(ui::AttributedString(suffix, subtitleAttributes(false)));
    setNeedsLayout(true);
    layout();
}

void SearchPlaceholderListItemCell::setImage(const std::shared_ptr<ui::Image>& image)
{
    m_image = image;
    m_imageView->setImage(image);
    layout();
}

// The old binding and action go before the new command is bound, so a null command leaves the link
// without an action.
void SearchPlaceholderListItemCell::setCommand(const std::shared_ptr<QVControlCommand>& command)
{
    m_command = command;
    m_commandBinding.dispose();
    m_linkButton->setOnAction(nullptr);
    if (command)
        m_commandBinding = qv_bindCommand(*m_linkButton, command);
}

void SearchPlaceholderListItemCell::layout()
{
    // The constraints of the card, solved for its one fixed width (the cell is flipped).
    const double width = bounds().size.width;
    // With the fallback of 80, the title starts at 63 + 80 + 52 = 195 and the subtitle row at 195
    // + 24 + 12 = 231.
    double imageHeight = m_image ? m_image->size().height : 80;
    ui::Rect image { kImageViewLeading, kImageViewTop, width - kImageViewLeading - kImageViewTrailing, imageHeight };
    m_imageView->setFrame(image);
    ui::Rect title { kTitleLeading, image.maxY() + kImageViewBottomToTitleTop, width - kTitleLeading - kStandardSpacing, 24 };
    m_titleLabel->setFrame(title);
    const double rowTop = title.maxY() + kTitleBottomToSubtitleTop, rowHeight = 15;
    ui::Rect prefix { kSubtitlePrefixLeading, rowTop, huggingWidth(m_prefixLabel->attributedStringValue(), 0), rowHeight };
    // The button hugs its title with the padding its cell draws the title inside. The texts
    // follow each other as in the sentence they were cut from (its own spaces make the gaps):
    // the margins the controls keep around their texts overlap instead of widening them.
    const auto leftMargin = [rowHeight](const ui::Control& control) {
        const ui::Rect probe { 0, 0, 1000, rowHeight };
        return control.cell()->titleRectForBounds(probe).minX() - probe.minX();
    };
    // Where the prefix's text ends, not its frame: a margin of 2 and a text 70 wide give 25 + 2 +
    // 70 = 97, while the frame reaches 25 + 74 = 99.
    const double prefixTextEnd = prefix.minX() + leftMargin(*m_prefixLabel) + m_prefixLabel->attributedStringValue().size().width;
    const double linkWidth = std::ceil(m_linkButton->intrinsicContentSize().width);
    // Half of the button's extra width: 60 around a title of 50 gives 5, so the frame starts at 97
    // - 5 = 92 and the link's text at 97.
    const double linkMargin = std::max(0.0, (linkWidth - m_linkButton->attributedTitle().size().width) / 2);
    ui::Rect link { prefixTextEnd - linkMargin, rowTop, linkWidth, rowHeight };
    // A button without a title may still report a width, so it is collapsed to take no room.
    if (m_linkButton->attributedTitle().string().empty())
        link = { prefix.maxX(), rowTop, 0, rowHeight };
    // In the same example 92 + 60 - 5 - 2 = 145, which puts the suffix's text at 147, just where
    // the link's text ends.
    double suffixX = link.size.width > 0 ? link.maxX() - linkMargin - leftMargin(*m_suffixLabel) : link.maxX();
    ui::Rect suffix { suffixX, rowTop, std::max(0.0, width - suffixX), rowHeight };
    m_prefixLabel->setFrame(prefix);
    m_linkButton->setFrame(link);
    m_suffixLabel->setFrame(suffix);
    QVListItemCell::layout();
}
