#include <app/foundation/values/typed_id.h>
#include <app/foundation/values/unique_string.h>

#include <platform/foundation/uuid.h>

namespace {
constexpr const char kQVIDName[] = "QVID";
constexpr const char kQVKevraOIDName[] = "QVKevraOID";
constexpr const char kQVUserOIDName[] = "QVUserOID";
} // namespace

std::optional<QVID> QVID::idWithString(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    return QVID(kQVIDName, std::string(text));
}

QVKevraOID::QVKevraOID(std::string text) : QVID(kQVKevraOIDName, std::move(text)) {}

std::optional<QVKevraOID> QVKevraOID::oidWithString(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    return QVKevraOID(std::string(text));
}

QVUserOID::QVUserOID(std::string text) : QVID(kQVUserOIDName, std::move(text)) {}

std::optional<QVUserOID> QVUserOID::oidWithString(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    return QVUserOID(std::string(text));
}

std::string QVUniqueString::uniqueString()
{
    return platform::foundation::processUniqueString();
}
