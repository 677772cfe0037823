#pragma once

#include <app/foundation/services/service_token.h>
#include <app/foundation/values/model.h>

#include <platform/foundation/url.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

using platform::foundation::URL;

// The answer to starting an upload. Its upload URL and its token are taken only over https:
// the file and the token's authorisation go nowhere else.
class QVMediaUploadInitResult final : public QVModel<QVMediaUploadInitResult> {
    QV_MODEL(QVMediaUploadInitResult);

public:
    static void describe(Schema& s);
    bool validate(Error* error) const;

    bool needsConversion() const { return m_needsConversion; }
    bool success() const { return m_success; }
    std::int64_t statusCode() const { return m_statusCode; }
    const std::optional<URL>& uploadURL() const { return m_uploadURL; }
    const std::optional<QVServiceToken>& uploadCompleteToken() const { return m_uploadCompleteToken; }
    const std::optional<std::string>& mimeType() const { return m_mimeType; }
    // "params", a query text of key=value pairs.
    const std::map<std::string, std::string>& parameters() const { return m_parameters; }

private:
    bool m_needsConversion = false;
    bool m_success = false;
    std::int64_t m_statusCode = 0;
    std::optional<URL> m_uploadURL;
    std::optional<QVServiceToken> m_uploadCompleteToken;
    std::optional<std::string> m_mimeType;
    std::map<std::string, std::string> m_parameters;
};

// The storage host's XML answer to the file upload, root "PostResponse".
class QVS3UploadResult final : public QVModel<QVS3UploadResult> {
    QV_MODEL(QVS3UploadResult);

public:
    static void describe(Schema& s);
    // None (logged) for an empty text, one that does not parse, or another root.
    static std::optional<QVS3UploadResult> resultWithXMLString(const std::string& xml);
    // The root's children that hold text, by name; a later one replaces an earlier one.
    static std::optional<std::map<std::string, std::string>> s3POSTResponseFieldsFromXMLString(const std::string& xml);

    const std::optional<URL>& url() const { return m_url; }
    const std::optional<std::string>& bucket() const { return m_bucket; }
    const std::optional<std::string>& key() const { return m_key; }
    const std::optional<std::string>& entityTag() const { return m_entityTag; }

private:
    std::optional<URL> m_url;
    std::optional<std::string> m_bucket;
    std::optional<std::string> m_key;
    std::optional<std::string> m_entityTag;
};

// One item of a conversion's results.
class QVMediaConversionJobResult final : public QVModel<QVMediaConversionJobResult> {
    QV_MODEL(QVMediaConversionJobResult);

public:
    static void describe(Schema& s);
    // A "duration" that is present but no duration fails the record.
    static Expected<QVMediaConversionJobResult> modelFromJSONDictionary(const Json::Value& json);

    const std::optional<std::string>& convertedURI() const { return m_convertedURI; }
    std::uint64_t convertedSize() const { return m_convertedSize; }
    const std::optional<std::string>& md5Sum() const { return m_md5Sum; }
    const std::optional<double>& page() const { return m_page; }
    // Read from a decimal text at single precision, written back with three decimals.
    const std::optional<double>& duration() const { return m_duration; }
    const std::optional<std::string>& originalFileName() const { return m_originalFileName; }

private:
    std::optional<std::string> m_convertedURI;
    std::uint64_t m_convertedSize = 0;
    std::optional<std::string> m_md5Sum;
    std::optional<double> m_page;
    std::optional<double> m_duration;
    std::optional<std::string> m_originalFileName;
};

// The duration's reading: a decimal text as a single-precision number; a text that reads as
// zero counts only when it is "0" or "0.000". None for anything else.
std::optional<double> QVMediaDurationFromText(const std::string& text);
