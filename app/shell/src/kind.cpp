#include <app/shell/kind.h>

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<const char*, unsigned>, 2> kEditions { {
    { KEVRA_CLASSIC_BUNDLE_IDENTIFIER, QVKindClassic },
    { KEVRA_BRIO_BUNDLE_IDENTIFIER, QVKindBrio },
} };

} // namespace

unsigned qv_kindOfBundle(const platform::foundation::Bundle& bundle)
{
    auto identifier = bundle.bundleIdentifier();
    if (!identifier)
        return QVKindNone;
    for (const auto& [edition, kind] : kEditions)
        if (*identifier == edition)
            return kind;
    return QVKindNone;
}

std::string qv_otherApplicationNameOfBundle(const platform::foundation::Bundle& bundle)
{
    return qv_kindOfBundle(bundle) == QVKindBrio ? KEVRA_BRIO_OTHER_APPLICATION_NAME : KEVRA_CLASSIC_OTHER_APPLICATION_NAME;
}

unsigned qv_kind()
{
    return qv_kindOfBundle(*platform::foundation::Bundle::main());
}

bool qv_isBrio()
{
    return qv_kind() == QVKindBrio;
}

bool qv_isClassic()
{
    return qv_kind() == QVKindClassic;
}

std::string qv_otherApplicationName()
{
    return qv_otherApplicationNameOfBundle(*platform::foundation::Bundle::main());
}
