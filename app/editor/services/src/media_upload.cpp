/*
 * Builds an upload from a request's parameters and derives the rest from it on demand. The file
 * name gives the extension, the extension goes into the local media address, and the MIME type,
 * together with the conversion asked for, decides whether the file must be converted and whether
 * the original is needed. Nothing here reads or stores the file itself.
 */
#include <app/editor/services/media_upload.h>

#include <app/foundation/net/http_request_utils.h>
#include <app/library/kevra_dom_media_entity.h>

#include <platform/foundation/user_defaults.h>
#include <platform/foundation/uuid.h>

#include "service_chain.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pf = platform::foundation;

std::optional<QVMediaConversionRequirement> QVMediaConversionRequirementFromRaw(long long raw)
{
    // The cast itself checks nothing, so a number outside 0 to 2 has to be turned away here.
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<QVMediaConversionRequirement>(raw);
}

std::optional<QVMediaUploadState> QVMediaUploadStateFromRaw(long long raw)
{
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return static_cast<QVMediaUploadState>(raw);
}

const std::string& qv_localMediaHost()
{
    // Read once, on first use: a later change of the setting has no effect on this process. An
    // empty setting counts as unset.
    static const std::string host = [] {
        auto value = pf::UserDefaults::standard()->stringForKey("localMediaHost");
        return value && !value->empty() ? *value : std::string("kevra-local");
    }();
    return host;
}

const std::string& qv_localMediaNamePrefix()
{
    static const std::string prefix = "//" + qv_localMediaHost() + "/";
    return prefix;
}

namespace {

std::optional<std::uint64_t> unsignedDecimal(const std::string& text)
{
    // Digits only, so an empty text, a sign or a space is refused.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    std::uint64_t value = 0;
    // Overflow is reported through the error: 18446744073709551616, one above the largest 64-bit
    // value, gives none.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}


} // namespace

std::shared_ptr<QVMediaUpload> QVMediaUpload::initWithParameters(const std::map<std::string, std::string>& parameters)
{
    if (parameters.empty())
        return nullptr;
    auto fileName = parameters.find("filename");
    auto size = parameters.find("size");
    if (fileName == parameters.end() || size == parameters.end())
        return nullptr;
    auto fileSize = unsignedDecimal(size->second);
    if (!fileSize)
        return nullptr;

    std::shared_ptr<QVMediaUpload> upload(new QVMediaUpload());
    upload->m_uploadID = pf::uuidString();
    upload->m_mediaID = QVKevraDOMMediaEntity::generateUniqueLocalMediaID();
    upload->m_extraParameters = parameters;
    for (const char* key : { "filename", "size", "conversion" })
        upload->m_extraParameters.erase(key);
    upload->m_fileName = fileName->second;
    upload->m_fileSize = *fileSize;
    // A number outside 0 to 2 falls back to notRequested instead of failing the upload, unlike a
    // bad size.
    if (auto conversion = parameters.find("conversion"); conversion != parameters.end())
        upload->m_conversionRequirement
            = QVMediaConversionRequirementFromRaw(qv_services::integerValueOfText(conversion->second)).value_or(QVMediaConversionRequirement::notRequested);
    return upload;
}

std::string QVMediaUpload::originalFileExtension() const
{
    auto slash = m_fileName.find_last_of('/');
    auto name = slash == std::string::npos ? std::string_view(m_fileName) : std::string_view(m_fileName).substr(slash + 1);
    auto dot = name.find_last_of('.');
    // A leading dot marks a hidden name, not an extension: "dir/.profile" gives nothing,
    // "a.tar.GZ" gives "GZ".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return std::string(name.substr(dot + 1));
}

std::string QVMediaUpload::fileExtension() const
{
    auto extension = originalFileExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

std::string QVMediaUpload::mimeType() const
{
    return QVHTTPRequestUtils::mimeTypeForFileName(m_fileName);
}

std::optional<URL> QVMediaUpload::mediaURL() const
{
    // Named after the upload id, so two uploads of the same file name get different addresses. The
    // extension comes from the caller's file name, and one with anything but letters and digits,
    // as in "a.b-c", gives no address.
    auto extension = fileExtension();
    if (!std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalnum(c); }))
        return std::nullopt;
    auto url = URL::parse(qv_localMediaNamePrefix() + m_uploadID + "." + extension);
    if (!url)
        return std::nullopt;
    return *url;
}

bool QVMediaUpload::isConversionNeeded() const
{
    // Asking for a conversion is enough, even for a type in the list; a type outside the list
    // needs one even when none was asked for.
    return m_conversionRequirement != QVMediaConversionRequirement::notRequested || !mimeTypesWithoutConversion().count(mimeType());
}

bool QVMediaUpload::isOriginalFileNeeded() const
{
    // Of the three requirements only convertedOnly drops the original.
    return m_conversionRequirement == QVMediaConversionRequirement::notRequested
        || m_conversionRequirement == QVMediaConversionRequirement::originalAndConverted;
}

bool QVMediaUpload::isConvertedFileNeeded() const
{
    return m_conversionRequirement == QVMediaConversionRequirement::convertedOnly || mimeType() == "application/pdf";
}

const std::set<std::string>& QVMediaUpload::mimeTypesWithoutConversion()
{
    static const std::set<std::string> types { "image/jpeg", "image/png", "image/gif", "video/mp4", "video/x-flv", "audio/mpeg",
        "application/x-shockwave-flash", "application/xml" };
    return types;
}
