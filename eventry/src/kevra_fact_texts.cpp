#include "field_values.h"

namespace eventry::detail {

std::string_view factText(KevraOwnership ownership)
{
    return ownership == KevraOwnership::shared ? "shared" : "owned";
}

std::string_view factText(KevraPrivacy privacy)
{
    switch (privacy.caseValue()) {
    case KevraPrivacy::public_:
        return "public";
    case KevraPrivacy::private_:
        return "private";
    case KevraPrivacy::hidden:
        return "hidden";
    }
    return "public";
}

std::string_view factText(KevraType type)
{
    return type == KevraType::local ? "local" : "synced";
}

// Only the edit bit decides: rights without it, even an empty set, read as viewing.
std::string_view factText(KevraUserRights rights)
{
    return rights.contains(KevraUserRights::canEdit) ? "can_edit" : "can_view";
}

} // namespace eventry::detail
