#include <app/foundation/values/url_helpers.h>
#include <app/foundation/values/json_writer.h>

#include <platform/foundation/percent_encoding.h>
#include <platform/foundation/text.h>
#include <platform/foundation/user_defaults.h>

#include <algorithm>
#include <charconv>

namespace pf = platform::foundation;

namespace {

constexpr std::string_view kWhitespace = " \t\n\v\f\r";

const pf::AsciiSet& uriComponentSet()
{
    static const pf::AsciiSet set = pf::AsciiSet::allExcept(std::string(";/?:@&=+$,#%") + std::string(kWhitespace));
    return set;
}

const pf::AsciiSet& encodedTextSet()
{
    static const pf::AsciiSet set = pf::AsciiSet::allExcept(std::string("!*'();:@&=+$,/?%#[]") + std::string(kWhitespace));
    return set;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string textForm(const pf::PropertyValue& value)
{
    switch (value.kind()) {
    case pf::PropertyValue::Kind::String: return *value.string();
    case pf::PropertyValue::Kind::Integer: return std::to_string(*value.integer());
    case pf::PropertyValue::Kind::Boolean: return *value.boolean() ? "1" : "0";
    case pf::PropertyValue::Kind::Real: {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, *value.real());
        return std::string(buffer, result.ptr);
    }
    default: return qv_dataWithOrderedJSONObject(value).value_or(std::string());
    }
}

} // namespace

QVMediaAddressSettings QVMediaAddressSettings::fromDefaults(const pf::UserDefaults& defaults)
{
    QVMediaAddressSettings settings;
    auto read = [&](const char* key, std::string& field) {
        if (auto value = defaults.stringForKey(key); value && !value->empty())
            field = *value;
    };
    read("mediaStorageHost", settings.storageHost);
    read("mediaRegionalStorageHost", settings.regionalStorageHost);
    read("mediaStaticDomain", settings.staticMediaDomain);
    read("mediaBucket1", settings.bucket1);
    read("mediaBucket2", settings.bucket2);
    read("mediaBucket3", settings.bucket3);
    read("mediaBucket4", settings.bucket4);
    read("mediaDeliveryHost", settings.mediaDeliveryHost);
    return settings;
}

std::string QVEncodedURIComponentStringFromString(std::string_view text)
{
    return pf::percentEncode(text, uriComponentSet());
}

std::optional<std::string> QVDecodedStringFromURIComponentString(std::string_view text)
{
    auto decoded = pf::percentDecode(text);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

std::string qv_encoded(std::string_view text)
{
    return pf::percentEncode(text, encodedTextSet());
}

std::map<std::string, std::string> qv_parameterDictionaryFromQuery(const std::optional<std::string_view>& query, QVPlusSign plus)
{
    std::map<std::string, std::string> parameters;
    if (!query || query->empty())
        return parameters;
    std::string_view text = *query;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto amp = text.find('&', start);
        std::string_view piece = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        start = amp == std::string_view::npos ? text.size() + 1 : amp + 1;
        auto equals = piece.find('=');
        if (piece.empty() || equals == std::string_view::npos)
            continue;
        std::string key(piece.substr(0, equals));
        std::string value(piece.substr(equals + 1));
        if (plus == QVPlusSign::Blank) {
            std::replace(key.begin(), key.end(), '+', ' ');
            std::replace(value.begin(), value.end(), '+', ' ');
        }
        auto decodedKey = QVDecodedStringFromURIComponentString(key);
        auto decodedValue = QVDecodedStringFromURIComponentString(value);
        if (!decodedKey || !decodedValue)
            return {};
        parameters.insert_or_assign(std::move(*decodedKey), std::move(*decodedValue));
    }
    return parameters;
}

std::map<std::string, std::string> qv_parameterDictionaryFromForm(const std::optional<std::string_view>& body)
{
    return qv_parameterDictionaryFromQuery(body, QVPlusSign::Blank);
}

std::map<std::string, std::string> qv_parameterDictionary(const URL& url)
{
    const auto& query = url.query();
    return qv_parameterDictionaryFromQuery(query ? std::optional<std::string_view>(*query) : std::nullopt);
}

std::string qv_queryFromParameterDictionary(const std::map<std::string, std::string>& parameters)
{
    std::string query;
    for (const auto& [key, value] : parameters) {
        if (!query.empty())
            query += '&';
        query += QVEncodedURIComponentStringFromString(key) + "=" + QVEncodedURIComponentStringFromString(value);
    }
    return query;
}

std::string qv_queryFromParameterDictionary(const pf::PropertyDictionary& parameters)
{
    std::map<std::string, std::string> texts;
    for (const auto& [key, value] : parameters)
        texts.emplace(key, textForm(value));
    return qv_queryFromParameterDictionary(texts);
}

URL qv_secureURL(const URL& url)
{
    if (url.scheme() != std::optional<std::string>("http"))
        return url;
    auto secure = URL::parse("https" + url.absoluteString().substr(4));
    return secure ? *secure : url;
}

std::optional<URL> qv_canonicalS3URL(const URL& url, const QVMediaAddressSettings& s)
{
    auto host = url.host();
    if (!host)
        return url;
    const std::string& h = *host;
    bool inStorage = endsWith(h, s.storageHost);
    if (!(inStorage || endsWith(h, s.staticMediaDomain)) || h == s.storageHost)
        return url;
    std::string bucket = inStorage ? h.substr(0, h.size() - (s.storageHost.size() + 1)) : s.bucket3;
    const std::string& storageHost = bucket == s.bucket4 ? s.regionalStorageHost : s.storageHost;

    std::string text = url.scheme().value_or("") + "://";
    if (auto user = url.user(); user && !user->empty()) {
        text += *user;
        if (auto password = url.password())
            text += ":" + *password;
        text += "@";
    }
    text += storageHost;
    if (auto port = url.port())
        text += ":" + std::to_string(*port);
    text += "/" + bucket;
    std::string path = url.path();
    text += path.empty() ? "/" : path;
    if (url.query())
        text += "?" + *url.query();
    if (url.fragment())
        text += "#" + *url.fragment();
    auto canonical = URL::parse(text);
    if (!canonical)
        return std::nullopt;
    return *canonical;
}

std::optional<URL> qv_secureCloudFrontURL(const URL& url, const QVMediaAddressSettings& s)
{
    if (url.host() == std::optional<std::string>(s.mediaDeliveryHost))
        return qv_secureURL(url);
    const std::string prefixes[] = {
        s.bucket1 + "/",
        s.bucket2 + "/",
        s.bucket3 + "/",
        s.bucket3 + "." + s.storageHost + "/",
        s.storageHost + "/" + s.bucket3 + "/",
    };
    const char* schemes[] = { "http://", "https://", "//" };
    const std::string& text = url.absoluteString();
    for (const auto& prefix : prefixes) {
        for (const char* scheme : schemes) {
            std::string start = scheme + prefix;
            if (text.starts_with(start)) {
                auto secure = URL::parse("https://" + s.mediaDeliveryHost + "/" + text.substr(start.size()));
                if (!secure)
                    return std::nullopt;
                return *secure;
            }
        }
    }
    return std::nullopt;
}

std::optional<URL> qv_url(std::string_view text)
{
    auto url = URL::parse(text);
    if (!url)
        return std::nullopt;
    return *url;
}

URL qv_fileURL(const std::filesystem::path& path)
{
    return URL::fileURL(path);
}

std::string qv_decompose(std::string_view text)
{
    if (pf::isASCII(text))
        return std::string(text);
    return pf::decomposed(text);
}
