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

// The answer to finalising an upload; the media is converted exactly when it carries a
// conversion token.
class QVMediaUploadCompleteResult final : public QVModel<QVMediaUploadCompleteResult> {
    QV_MODEL(QVMediaUploadCompleteResult);

public:
    static void describe(Schema& s);
    // A conversion token that is there but refused (not https) fails the record.
    static Expected<QVMediaUploadCompleteResult> modelFromJSONDictionary(const Json::Value& json);

    const std::optional<std::string>& mimeType() const { return m_mimeType; }
    std::int64_t mediaID() const { return m_mediaID; }
    bool success() const { return m_success; }
    std::int64_t statusCode() const { return m_statusCode; }
    const std::optional<URL>& mediaURL() const { return m_mediaURL; }
    const std::optional<QVServiceToken>& conversionStartToken() const { return m_conversionStartToken; }

private:
    std::optional<std::string> m_mimeType;
    std::int64_t m_mediaID = 0;
    bool m_success = false;
    std::int64_t m_statusCode = 0;
    std::optional<URL> m_mediaURL;
    std::optional<QVServiceToken> m_conversionStartToken;
};

class QVMediaConversionStartResult final : public QVModel<QVMediaConversionStartResult> {
    QV_MODEL(QVMediaConversionStartResult);

public:
    static void describe(Schema& s);

    bool success() const { return m_success; }
    const std::optional<std::string>& jobID() const { return m_jobID; }
    const std::optional<QVServiceToken>& conversionStatusToken() const { return m_conversionStatusToken; }

private:
    bool m_success = false;
    std::optional<std::string> m_jobID;
    std::optional<QVServiceToken> m_conversionStatusToken;
};

// The first result of a slide-deck conversion: its PDF and its slides.
class QVMediaConversionStatusPPTResult final : public QVModel<QVMediaConversionStatusPPTResult> {
    QV_MODEL(QVMediaConversionStatusPPTResult);

public:
    static void describe(Schema& s);
    // "pdf" must be a URL when given; the slide count is the length of "slides".
    static Expected<QVMediaConversionStatusPPTResult> modelFromJSONDictionary(const Json::Value& json);

    const std::optional<URL>& pdfURL() const { return m_pdfURL; }
    const platform::foundation::PropertyValue& slides() const { return m_slides; }
    std::int64_t slideCount() const { return m_slideCount; }
    // "<PDF URL up to its last '.'>_pdf_page_<n>.swf" for the slides 1 to the count; none when
    // one cannot be made.
    std::optional<std::vector<URL>> swfSlideURLs() const;

private:
    std::optional<URL> m_pdfURL;
    platform::foundation::PropertyValue m_slides;
    std::int64_t m_slideCount = 0;
};

inline constexpr const char* kQVMediaConversionStatusResultFormatPPT = "media_ppt_2";
enum : unsigned { kQVMediaConversionStatusFinished = 5, kQVMediaConversionStatusFailed = 6 };

// The answer to a status query: 5 finished, 6 failed, anything else still running.
class QVMediaConversionStatusResult final : public QVModel<QVMediaConversionStatusResult> {
    QV_MODEL(QVMediaConversionStatusResult);

public:
    static void describe(Schema& s);
    // A finish token that is there but refused (not https) fails the record.
    static Expected<QVMediaConversionStatusResult> modelFromJSONDictionary(const Json::Value& json);

    bool success() const { return m_success; }
    std::uint64_t status() const { return m_status; }
    std::int64_t percentComplete() const { return m_percentComplete; }
    std::int64_t pendingCount() const { return m_pendingCount; }
    // The parsed "results", unchanged.
    const platform::foundation::PropertyValue& results() const { return m_results; }
    const std::optional<std::string>& format() const { return m_format; }
    const std::optional<QVServiceToken>& conversionFinishToken() const { return m_conversionFinishToken; }
    // For the slide-deck format, the first result read as one; none otherwise.
    std::optional<QVMediaConversionStatusPPTResult> pptResult() const;

private:
    bool m_success = false;
    std::uint64_t m_status = 0;
    std::int64_t m_percentComplete = 0;
    std::int64_t m_pendingCount = 0;
    platform::foundation::PropertyValue m_results;
    std::optional<std::string> m_format;
    std::optional<QVServiceToken> m_conversionFinishToken;
};

// One converted media file.
class QVMediaDescriptor final : public QVModel<QVMediaDescriptor> {
    QV_MODEL(QVMediaDescriptor);

public:
    static void describe(Schema& s);

    const std::optional<std::string>& mimeType() const { return m_mimeType; }
    std::int64_t mediaID() const { return m_mediaID; }
    const std::optional<URL>& mediaURL() const { return m_mediaURL; }

private:
    std::optional<std::string> m_mimeType;
    std::int64_t m_mediaID = 0;
    std::optional<URL> m_mediaURL;
};

class QVMediaConversionFinishResult final : public QVModel<QVMediaConversionFinishResult> {
    QV_MODEL(QVMediaConversionFinishResult);

public:
    static void describe(Schema& s);

    bool success() const { return m_success; }
    const std::vector<QVMediaDescriptor>& mediaDescriptors() const { return m_mediaDescriptors; }

private:
    bool m_success = false;
    std::vector<QVMediaDescriptor> m_mediaDescriptors;
};

// The service's answer to an availability check: one character per resource id asked, in
// the order asked, "1" for each the service holds.
class QVMediaAvailabilityCheckResult final : public QVModel<QVMediaAvailabilityCheckResult> {
    QV_MODEL(QVMediaAvailabilityCheckResult);

public:
    static void describe(Schema& s);

    const std::optional<std::string>& availabilityVector() const { return m_availabilityVector; }
    // The index must lie inside the vector.
    bool isAvailableAtIndex(std::size_t index) const;
    // The ids paired with the vector by position; pairing stops at the shorter of the two,
    // and an id given twice keeps its last position's answer.
    std::map<std::string, bool> availabilityDictionaryWithResourceIDs(const std::vector<std::string>& resourceIDs) const;
    // This vector followed by the other's.
    QVMediaAvailabilityCheckResult combineWithResult(const QVMediaAvailabilityCheckResult& other) const;

private:
    std::optional<std::string> m_availabilityVector;
};

// The duration's reading: a decimal text as a single-precision number; a text that reads as
// zero counts only when it is "0" or "0.000". None for anything else.
std::optional<double> QVMediaDurationFromText(const std::string& text);
