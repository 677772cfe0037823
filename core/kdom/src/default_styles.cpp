/*
 * Builds the built-in style rules that a StyleCache is given ahead of a document's own. Init
 * creates one block per selector and fills in its properties; AddTo later replays these blocks
 * into a cache in the order of their creation, so that order becomes their rank. One instance,
 * made on first use, is shared by the caches that take the defaults, and they keep plain pointers
 * to its blocks.
 */
#include <core/kdom/default_styles.h>

namespace tinykdom2 {

const DefaultStyles& DefaultStyles::Get()
{
    // A function-local static is initialised once even if several threads arrive together, and it
    // lives until the process ends, so block pointers held by caches stay valid.
    static const DefaultStyles styles;
    return styles;
}

DefaultStyles::DefaultStyles() { Init(); }

void DefaultStyles::Init()
{
    const Color black(0, 0, 0);
    const Color white(0xFF, 0xFF, 0xFF);
    const Color textBackground(0xCC, 0xCC, 0xCC);

    // The cascade reaches the all-rules last, so the blocks below can leave out what they share
    // with this one: zPencil sets alpha, colour and thickness and takes its padding of 0 from
    // here.
    StyleBlock* all = CreateStyleBlock(CreateAllSelector());
    all->SetAlpha(Double(0.3));
    all->SetAttachPadding(Double(0));
    all->SetBackgroundAlpha(Double(0.5));
    all->SetBackgroundColor(black);
    all->SetBackgroundPadding(Double(5));
    all->SetBorderAlpha(Double(0.4));
    all->SetBorderColor(Color(0x43, 0x60, 0xFF));
    all->SetBorderThickness(Double(-1));
    all->SetColor(Color(0x33, 0x33, 0x33));
    all->SetDeprecatedBackgroundPaddingHorizontal(Double(5));
    all->SetDeprecatedBackgroundPaddingVertical(Double(5));
    all->SetDisplayBackground(Bool(false));
    all->SetFillType(FillType(FillType::kSolid));
    all->SetFontClass(String("body"));
    all->SetGradEndAlpha(Double(1));
    all->SetGradEndColor(black);
    all->SetGradStartAlpha(Double(1));
    all->SetGradStartColor(white);
    all->SetPadding(Double(0));
    all->SetRadius(Double(30));
    all->SetThickness(Double(15));

    // The start colour is already white in the all-block, so until another rule changes one of
    // them, both ends of this gradient are white.
    StyleBlock* background = CreateStyleBlock(CreateElementSelector("background"));
    background->SetFillType(FillType(FillType::kLinear));
    background->SetGradEndColor(white);

    // Repeating the all-block's attach padding of 0 has an effect: held at element level, it wins
    // over a document rule for all elements.
    StyleBlock* arrow = CreateStyleBlock(CreateElementSelector("zArrow"));
    arrow->SetAlpha(Double(1));
    arrow->SetAttachPadding(Double(0));
    arrow->SetBorderAlpha(Double(0.6));
    arrow->SetColor(black);
    arrow->SetFillType(FillType(FillType::kLinear));
    arrow->SetGradEndAlpha(Double(0.7));
    arrow->SetThickness(Double(8));

    for (const char* frame : { "zBracketFrame", "zCircleFrame" }) {
        StyleBlock* block = CreateStyleBlock(CreateElementSelector(frame));
        block->SetGradEndAlpha(Double(0.7));
        block->SetGradStartAlpha(Double(0.5));
    }

    StyleBlock* invisible = CreateStyleBlock(CreateElementSelector("zInvisibleFrame"));
    invisible->SetBorderAlpha(Double(0.6));
    invisible->SetBorderColor(Color(0x40, 0xAB, 0xE6));
    invisible->SetGradEndAlpha(Double(0.7));
    invisible->SetGradStartAlpha(Double(0.4));

    StyleBlock* line = CreateStyleBlock(CreateElementSelector("zLine"));
    line->SetAlpha(Double(1));
    line->SetAttachPadding(Double(0));
    line->SetColor(black);
    line->SetThickness(Double(8));

    StyleBlock* marker = CreateStyleBlock(CreateElementSelector("zMarker"));
    marker->SetAlpha(Double(0.7));
    marker->SetColor(black);

    StyleBlock* pencil = CreateStyleBlock(CreateElementSelector("zPencil"));
    pencil->SetAlpha(Double(1));
    pencil->SetColor(black);
    pencil->SetThickness(Double(3));

    StyleBlock* rectangle = CreateStyleBlock(CreateElementSelector("zRectangleFrame"));
    rectangle->SetBorderAlpha(Double(0.2));
    rectangle->SetGradEndAlpha(Double(0.7));
    rectangle->SetGradStartAlpha(Double(0.4));

    // These selectors need both the element and the class, so they win over rules that name just
    // one of the two. Background alpha 0.5 and padding 5 still come from the all-block.
    for (const char* className : { "body-background", "subtitle-background", "title-background" }) {
        StyleBlock* block = CreateStyleBlock(CreateElementClassSelector("zText", className));
        block->SetBackgroundColor(textBackground);
        block->SetDisplayBackground(Bool(true));
    }
}

} // namespace tinykdom2
