#pragma once

#include <platform/foundation/property_value.h>
#include <platform/foundation/url.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {
class UserDefaults;
}
using platform::foundation::URL;

// The roles of a media file's address on the object-storage and delivery hosts. They are
// settings: each is read from the user defaults (and so from KEVRA_<NAME> in the
// environment) under the key named beside it, with the default shown.
struct QVMediaAddressSettings {
    std::string storageHost = "s3.amazonaws.com";                 // "mediaStorageHost"
    std::string regionalStorageHost = "s3-us-west-2.amazonaws.com"; // "mediaRegionalStorageHost"
    std::string staticMediaDomain = "kevrastatic.com";            // "mediaStaticDomain"
    std::string bucket1 = "0.kevrastatic.com";                     // "mediaBucket1"
    std::string bucket2 = "1.kevrastatic.com";                     // "mediaBucket2"
    std::string bucket3 = "media.kevrastatic.com";                 // "mediaBucket3", the default bucket
    std::string bucket4 = "west.kevrastatic.com";                  // "mediaBucket4", kept in the western region
    std::string mediaDeliveryHost = "media-cdn.kevra.com";         // "mediaDeliveryHost"

    static QVMediaAddressSettings fromDefaults(const platform::foundation::UserDefaults& defaults);
};

// How a query's "+" is read: kept as it is (URL queries), or as a blank (form bodies).
enum class QVPlusSign { Literal, Blank };

// The query split at "&" into key/value pairs, split at the first "=" (the value keeps any
// later "=", so Base64 padding survives); pieces without "=" are skipped, a later key
// replaces an earlier one. Any key or value that does not decode gives an empty map.
std::map<std::string, std::string> qv_parameterDictionaryFromQuery(const std::optional<std::string_view>& query, QVPlusSign plus = QVPlusSign::Literal);
// The same for form bodies ("application/x-www-form-urlencoded"), where "+" is a blank.
std::map<std::string, std::string> qv_parameterDictionaryFromForm(const std::optional<std::string_view>& body);
std::map<std::string, std::string> qv_parameterDictionary(const URL& url);

// "k=v" pairs joined with "&", each side encoded with QVEncodedURIComponentStringFromString;
// values are written in their text form (a number as its digits).
std::string qv_queryFromParameterDictionary(const std::map<std::string, std::string>& parameters);
std::string qv_queryFromParameterDictionary(const platform::foundation::PropertyDictionary& parameters);

// "https" for an "http" URL; any other URL as it is.
URL qv_secureURL(const URL& url);
// The canonical storage form of a media URL (bucket in the path of the storage host), or
// the URL as it is when it is not a media URL; none when the new text is no URL.
std::optional<URL> qv_canonicalS3URL(const URL& url, const QVMediaAddressSettings& settings);
// The https form on the delivery host, or none when the URL has none.
std::optional<URL> qv_secureCloudFrontURL(const URL& url, const QVMediaAddressSettings& settings);

std::optional<URL> qv_url(std::string_view text);
URL qv_fileURL(const std::filesystem::path& path);
// Percent-encoded, leaving only characters outside "!*'();:@&=+$,/?%#[]", white space and
// line breaks, and outside 7-bit ASCII.
std::string qv_encoded(std::string_view text);
// The text itself when it is all ASCII, else its canonical decomposition (NFD).
std::string qv_decompose(std::string_view text);

// Percent-encoded, leaving only characters outside ";/?:@&=+$,#%", white space and line
// breaks, and outside 7-bit ASCII.
std::string QVEncodedURIComponentStringFromString(std::string_view text);
// Every escape decoded as UTF-8; none for a malformed escape or bytes that are not UTF-8.
std::optional<std::string> QVDecodedStringFromURIComponentString(std::string_view text);
