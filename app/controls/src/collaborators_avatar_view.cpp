/*
 * Shows a collaborator as a round avatar with initials on a coloured background. setupWith stores
 * the collaborator, writes its monogram into the name field and then colours the layer: the
 * lowercased name or email is hashed, the hash is folded into one of eight shades, and that shade
 * is looked up. The name field has to be connected before awakeFromBuild or setupWith runs, as
 * both assert on it.
 */
#include <app/controls/collaborators_avatar_view.h>

#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>
#include <app/foundation/ui/view_geometry.h>
#include <app/foundation/values/text_helpers.h>

#include <platform/base/assert.h>
#include <platform/dispatch/lock.h>
#include <platform/foundation/locale.h>
#include <platform/foundation/text.h>
#include <platform/ui/layer.h>

#include <vector>

namespace ui = platform::ui;
namespace pf = platform::foundation;

// --- collaborator

std::string QVCollaborator::nameOrEmail() const
{
    // Trimming only decides whether the name counts; the name is returned with its spaces.
    const auto given = name();
    if (given && !qv_trim(*given).empty())
        return *given;
    return email().value_or("");
}

// Joins the first grapheme cluster of the first and last non-empty pieces, so "One Two Three"
// gives "OT" and "One" gives "O". Without a usable name the email is split at '@' instead. Letter
// case is kept.
std::string QVCollaborator::monogram() const
{
    const auto given = name();
    const char separator = given && !qv_trim(*given).empty() ? ' ' : '@';
    const auto whole = nameOrEmail();
    std::vector<std::string_view> pieces;
    // The pieces are views into whole, which has to outlive them.
    std::string_view rest = whole;
    while (true) {
        const auto at = rest.find(separator);
        const auto piece = rest.substr(0, at);
        // Leading, trailing and doubled separators leave empty pieces, which have no initial to
        // give.
        if (!piece.empty())
            pieces.push_back(piece);
        if (at == std::string_view::npos)
            break;
        rest.remove_prefix(at + 1);
    }
    if (pieces.empty())
        return {};
    auto initials = pf::firstGraphemeCluster(pieces.front());
    if (pieces.size() > 1)
        initials += pf::firstGraphemeCluster(pieces.back());
    return initials;
}

// --- colour

std::int32_t CollaboratorsAvatarColor::hashFor(std::string_view text)
{
    // Unsigned arithmetic wraps where signed overflow would be undefined.
    std::uint32_t h = 0;
    // For "ab" this gives 97 * 31 + 98 = 3105.
    for (char32_t scalar : pf::unicodeScalars(text))
        h = h * 31u + static_cast<std::uint32_t>(scalar);
    return static_cast<std::int32_t>(h);
}

std::int32_t CollaboratorsAvatarColor::shadeIndexForHash(std::int32_t hash)
{
    // Negating as unsigned also covers the smallest int32, which has no positive counterpart.
    // Hashes 3105 and -3105 both end at shade 1.
    const std::uint32_t magnitude = hash < 0 ? 0u - static_cast<std::uint32_t>(hash) : static_cast<std::uint32_t>(hash);
    return static_cast<std::int32_t>(magnitude % 8u);
}

const std::array<ui::Color, 8>& CollaboratorsAvatarColor::colors()
{
    static platform::dispatch::OnceFlag once;
    static std::array<ui::Color, 8> shades;
    platform::dispatch::callOnce(once, [] {
        shades = { qv_collaboratorsListAvatarShade0BackgroundColor(), qv_collaboratorsListAvatarShade1BackgroundColor(),
            qv_collaboratorsListAvatarShade2BackgroundColor(), qv_collaboratorsListAvatarShade3BackgroundColor(),
            qv_collaboratorsListAvatarShade4BackgroundColor(), qv_collaboratorsListAvatarShade5BackgroundColor(),
            qv_collaboratorsListAvatarShade6BackgroundColor(), qv_collaboratorsListAvatarShade7BackgroundColor() };
    });
    return shades;
}

ui::Color CollaboratorsAvatarColor::colorShadeFor(std::int32_t index)
{
    // Indexes outside 0 to 7 get the plain avatar colour, the same as a view with no collaborator.
    if (index < 0 || index > 7)
        return qv_collaboratorsListAvatarBackgroundColor();
    return colors()[static_cast<std::size_t>(index)];
}

// --- view

CollaboratorsAvatarView::CollaboratorsAvatarView(ui::Rect frame) : ui::View(frame) {}

void CollaboratorsAvatarView::awakeFromBuild()
{
    ui::View::awakeFromBuild();
    auto field = initialNameField();
    KEVRA_ASSERT(field, "initialNameField");
    field->setEditable(false);
    field->setBezeled(false);
    field->setFont(qv_collaboratorsWidgetInitialsFontOfSize(10));
}

void CollaboratorsAvatarView::setupWith(const std::shared_ptr<const QVCollaborator>& collaborator)
{
    auto field = initialNameField();
    KEVRA_ASSERT(field, "initialNameField");
    m_collaborator = collaborator;
    field->setStringValue(collaborator ? collaborator->monogram() : std::string());
    // Reads m_collaborator, so it has to come after the assignment above.
    setupAvatarBackground();
}

void CollaboratorsAvatarView::setupAvatarBackground()
{
    addCircleMask(*this);
    auto own = layer();
    if (!own)
        return;
    if (!m_collaborator) {
        own->setBackgroundColor(qv_collaboratorsListAvatarBackgroundColor());
        return;
    }
    // A blank name still counts: its spaces make the hash.
    const auto source = m_collaborator->name() ? *m_collaborator->name() : m_collaborator->email().value_or("");
    // Lowercasing makes the shade independent of letter case, though it follows the rules of the
    // current locale.
    const auto hash = CollaboratorsAvatarColor::hashFor(pf::lowercased(source, pf::currentLocaleIdentifier()));
    own->setBackgroundColor(CollaboratorsAvatarColor::colorShadeFor(CollaboratorsAvatarColor::shadeIndexForHash(hash)));
}

void CollaboratorsAvatarView::resizeSubviewsWithOldSize(ui::Size oldSize)
{
    ui::View::resizeSubviewsWithOldSize(oldSize);
    adjustCircleMask(*this);
}
