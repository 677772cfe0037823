/*
 * Describes the answers of the media service as models and checks them more strictly than the
 * property mappings alone. Each schema ties a property to its JSON key and lists the keys that
 * must be present. Where an optional value that is present but malformed must not pass as absent,
 * modelFromJSONDictionary looks at the raw JSON before handing over to the common model code. The
 * S3 answer takes another path: its XML is flattened to named fields, which are then read as if
 * they were JSON. Helpers derive slide addresses and availability by id from the finished models.
 */
#include <app/sync/media_service_records.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/values/url_helpers.h>
#include <app/foundation/values/validator.h>

#include <platform/base/assert.h>

#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Lets a JSON string in query form, such as "a=1&b=2", appear as a map of parameters, and writes
// it back as a query. Anything but a string is refused.
QVJSONTransformer<std::map<std::string, std::string>> queryTransformer()
{
    QVJSONTransformer<std::map<std::string, std::string>> t;
    t.forward = [](const Json::Value& json) -> std::optional<std::map<std::string, std::string>> {
        if (!json.isString())
            return std::nullopt;
        return qv_parameterDictionaryFromQuery(json.asString());
    };
    t.reverse = [](const std::map<std::string, std::string>& parameters) -> std::optional<Json::Value> {
        return Json::Value(qv_queryFromParameterDictionary(parameters));
    };
    return t;
}

QVJSONTransformer<std::optional<double>> durationTransformer()
{
    QVJSONTransformer<std::optional<double>> t;
    // The outer optional says whether the conversion worked, the inner one is the property's own
    // value. Returning nullopt therefore means refused, not a missing duration.
    t.forward = [](const Json::Value& json) -> std::optional<std::optional<double>> {
        if (!json.isString())
            return std::nullopt;
        auto duration = QVMediaDurationFromText(json.asString());
        if (!duration)
            return std::nullopt;
        return std::optional<double>(*duration);
    };
    t.reverse = [](const std::optional<double>& duration) -> std::optional<Json::Value> {
        if (!duration)
            return std::nullopt;
        // Wide enough for the durations read here: they fit a float, so at most 39 digits, a sign,
        // the point and three decimals. 12.5 is written as "12.500" and 0 as "0.000", which
        // QVMediaDurationFromText accepts again.
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", *duration);
        return Json::Value(text);
    };
    return t;
}

// A missing URL counts as not https, so callers need no separate check.
bool isHTTPS(const std::optional<URL>& url)
{
    return url && url->scheme() == "https";
}

// A token the answer carries but that is no token (over plain http above all): refused as a
// whole, rather than read as no token.
bool refusesToken(const Json::Value& json, const char* key)
{
    // An absent or null token is no refusal: the answer simply has none. Only a value that is
    // there and cannot be read as a token gives true.
    if (!json.isObject() || !json.isMember(key) || json[key].isNull())
        return false;
    return !QVServiceToken::modelFromJSONDictionary(json[key]);
}

} // namespace

std::optional<double> QVMediaDurationFromText(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    // Read as a float, so the result has float precision even though it is returned as a double:
    // "0.1" gives about 0.100000001.
    float value = std::strtof(text.c_str(), &end);
    // strtof also returns 0 for text that is no number, so zero is believed only in these two
    // spellings. "abc" is refused, and so is "0.0".
    if (value == 0.0f)
        return text == "0" || text == "0.000" ? std::optional<double>(0.0) : std::nullopt;
    // Turns down "inf" and "nan", and numbers too large for a float, such as "1e39", which strtof
    // returns as infinity.
    if (!std::isfinite(value))
        return std::nullopt;
    return static_cast<double>(value);
}

// The first name is the property, the last the key in the JSON; the lists of required and strict
// keys use the property names. Status code, MIME type and parameters may be missing.
void QVMediaUploadInitResult::describe(Schema& s)
{
    s.property("needsConversion", &QVMediaUploadInitResult::m_needsConversion, "conversion")
        .property("success", &QVMediaUploadInitResult::m_success, "success")
        .property("statusCode", &QVMediaUploadInitResult::m_statusCode, "status_code")
        .property("uploadURL", &QVMediaUploadInitResult::m_uploadURL, "upload_to")
        .property("uploadCompleteToken", &QVMediaUploadInitResult::m_uploadCompleteToken, "success_hmac_token")
        .property("mimeType", &QVMediaUploadInitResult::m_mimeType, "mime")
        .property("parameters", &QVMediaUploadInitResult::m_parameters, "params", queryTransformer())
        .requiredKeys({ "needsConversion", "success", "uploadURL", "uploadCompleteToken" })
        .strictBooleanKeys({ "needsConversion", "success" })
        .ignoresUnknownKeys();
}

// Refuses an upload address that is missing or not https. The upload request keeps the scheme it
// is given, so this is where plain http is turned away.
bool QVMediaUploadInitResult::validate(Error* error) const
{
    if (isHTTPS(m_uploadURL))
        return true;
    // The caller may pass null if only the verdict matters.
    if (error)
        *error = Error(QVValidatorErrorDomain, -2);
    return false;
}

// No key is required here, in contrast to the other answers.
void QVS3UploadResult::describe(Schema& s)
{
    s.property("url", &QVS3UploadResult::m_url, "Location")
        .property("bucket", &QVS3UploadResult::m_bucket, "Bucket")
        .property("key", &QVS3UploadResult::m_key, "Key")
        .property("entityTag", &QVS3UploadResult::m_entityTag, "ETag")
        .ignoresUnknownKeys();
}

// Flattens the XML into element name and text. It gives nothing for empty input, XML that does not
// parse, or a root other than PostResponse.
std::optional<std::map<std::string, std::string>> QVS3UploadResult::s3POSTResponseFieldsFromXMLString(const std::string& xml)
{
    if (xml.empty())
        return std::nullopt;
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
        return std::nullopt;
    const auto* root = document.RootElement();
    if (!root || std::string(root->Name()) != "PostResponse")
        return std::nullopt;
    std::map<std::string, std::string> fields;
    // Only direct children are read. One without text is left out instead of stored as empty, and
    // of two with the same name the later one wins.
    for (const auto* child = root->FirstChildElement(); child; child = child->NextSiblingElement())
        if (const char* text = child->GetText())
            fields[child->Name()] = text;
    return fields;
}

// Puts the fields into a JSON object so that the ordinary model code can check and map them.
// Unusable XML and a rejected model both end in the same log entry and an empty result.
std::optional<QVS3UploadResult> QVS3UploadResult::resultWithXMLString(const std::string& xml)
{
    auto fields = s3POSTResponseFieldsFromXMLString(xml);
    std::optional<QVS3UploadResult> made;
    if (fields) {
        Json::Value json(Json::objectValue);
        for (const auto& [name, value] : *fields)
            json[name] = value;
        if (auto result = modelFromJSONDictionary(json))
            made = std::move(*result);
    }
    if (!made)
        logError("cannot create S3 upload result model from XML", {});
    return made;
}

// Duration, page and original file name are optional; the address, size and checksum of the
// converted file are not.
void QVMediaConversionJobResult::describe(Schema& s)
{
    s.property("convertedURI", &QVMediaConversionJobResult::m_convertedURI, "uri")
        .property("convertedSize", &QVMediaConversionJobResult::m_convertedSize, "size")
        .property("md5Sum", &QVMediaConversionJobResult::m_md5Sum, "md5sum")
        .property("page", &QVMediaConversionJobResult::m_page, "page")
        .property("duration", &QVMediaConversionJobResult::m_duration, "duration", durationTransformer())
        .property("originalFileName", &QVMediaConversionJobResult::m_originalFileName, "original_filename")
        .requiredKeys({ "convertedURI", "convertedSize", "md5Sum" })
        .nullSerializableKeys({})
        .ignoresUnknownKeys();
}

// Looks at the duration first, because a bad one must refuse the whole result rather than pass as
// missing. The string "12.5" passes and so does null, but the number 12.5 and the string "abc" are
// refused.
Expected<QVMediaConversionJobResult> QVMediaConversionJobResult::modelFromJSONDictionary(const Json::Value& json)
{
    if (json.isObject() && json.isMember("duration") && !json["duration"].isNull()) {
        const auto& duration = json["duration"];
        if (!duration.isString() || !QVMediaDurationFromText(duration.asString()))
            return Error(QVValidatorErrorDomain, -2);
    }
    return QVModel<QVMediaConversionJobResult>::modelFromJSONDictionary(json);
}

void QVMediaUploadCompleteResult::describe(Schema& s)
{
    s.property("mimeType", &QVMediaUploadCompleteResult::m_mimeType, "mime")
        .property("mediaID", &QVMediaUploadCompleteResult::m_mediaID, "media_id")
        .property("success", &QVMediaUploadCompleteResult::m_success, "success")
        .property("statusCode", &QVMediaUploadCompleteResult::m_statusCode, "status_code")
        .property("mediaURL", &QVMediaUploadCompleteResult::m_mediaURL, "media_url")
        .property("conversionStartToken", &QVMediaUploadCompleteResult::m_conversionStartToken, "conversion_token")
        .requiredKeys({ "mimeType", "mediaID", "success", "mediaURL" })
        .strictBooleanKeys({ "success" })
        .ignoresUnknownKeys();
}

// The conversion token is optional, so the schema cannot tell a malformed one from none;
// refusesToken does, and the whole answer is turned down.
Expected<QVMediaUploadCompleteResult> QVMediaUploadCompleteResult::modelFromJSONDictionary(const Json::Value& json)
{
    if (refusesToken(json, "conversion_token"))
        return Error(QVValidatorErrorDomain, -2);
    return QVModel<QVMediaUploadCompleteResult>::modelFromJSONDictionary(json);
}

// All three properties are required: without the status token the progress of the job could not be
// queried.
void QVMediaConversionStartResult::describe(Schema& s)
{
    s.property("success", &QVMediaConversionStartResult::m_success, "success")
        .property("jobID", &QVMediaConversionStartResult::m_jobID, "job_uuid")
        .property("conversionStatusToken", &QVMediaConversionStartResult::m_conversionStatusToken, "conversion_status_token")
        .requiredKeys({ "success", "jobID", "conversionStatusToken" })
        .strictBooleanKeys({ "success" })
        .ignoresUnknownKeys();
}

// The slide count is a local property with no JSON key; modelFromJSONDictionary fills it in.
void QVMediaConversionStatusPPTResult::describe(Schema& s)
{
    s.property("pdfURL", &QVMediaConversionStatusPPTResult::m_pdfURL, "pdf")
        .property("slides", &QVMediaConversionStatusPPTResult::m_slides, "slides")
        .localProperty("slideCount", &QVMediaConversionStatusPPTResult::m_slideCount)
        .ignoresUnknownKeys();
}

Expected<QVMediaConversionStatusPPTResult> QVMediaConversionStatusPPTResult::modelFromJSONDictionary(const Json::Value& json)
{
    // A "pdf" that is absent or null is fine, but one that is not a string or does not parse as a
    // URL refuses the result.
    if (json.isObject() && json.isMember("pdf") && !json["pdf"].isNull()) {
        if (!json["pdf"].isString() || !URL::parse(json["pdf"].asString()))
            return Error(QVValidatorErrorDomain, -2);
    }
    auto made = QVModel<QVMediaConversionStatusPPTResult>::modelFromJSONDictionary(json);
    if (!made)
        return made;
    // The count is the length of the raw "slides" array, so twelve entries give 12. Without an
    // array the member keeps its initial value.
    if (json.isObject() && json["slides"].isArray())
        made->m_slideCount = static_cast<std::int64_t>(json["slides"].size());
    return made;
}

// Derives the slide addresses from the PDF's by replacing the last extension: for "deck.pdf" and
// two slides they end in "deck_pdf_page_1.swf" and "deck_pdf_page_2.swf". Pages count from 1.
std::optional<std::vector<URL>> QVMediaConversionStatusPPTResult::swfSlideURLs() const
{
    std::vector<URL> urls;
    // No slides is a valid answer and gives an empty list, even without a PDF address; nullopt
    // means that the addresses could not be derived.
    if (m_slideCount <= 0)
        return urls;
    if (!m_pdfURL)
        return std::nullopt;
    auto text = m_pdfURL->absoluteString();
    auto dot = text.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    for (std::int64_t slide = 1; slide <= m_slideCount; ++slide) {
        auto url = URL::parse(text.substr(0, dot) + "_pdf_page_" + std::to_string(slide) + ".swf");
        // One address that does not parse drops the whole list, so a caller does not get a list
        // with gaps.
        if (!url)
            return std::nullopt;
        urls.push_back(*url);
    }
    return urls;
}

// Progress, remaining count, results and finish token are optional; success, status and format are
// required.
void QVMediaConversionStatusResult::describe(Schema& s)
{
    s.property("success", &QVMediaConversionStatusResult::m_success, "success")
        .property("status", &QVMediaConversionStatusResult::m_status, "status")
        .property("percentComplete", &QVMediaConversionStatusResult::m_percentComplete, "progress")
        .property("pendingCount", &QVMediaConversionStatusResult::m_pendingCount, "remaining")
        .property("results", &QVMediaConversionStatusResult::m_results, "results")
        .property("format", &QVMediaConversionStatusResult::m_format, "format")
        .property("conversionFinishToken", &QVMediaConversionStatusResult::m_conversionFinishToken, "media_token")
        .requiredKeys({ "success", "status", "format" })
        .strictBooleanKeys({ "success" })
        .ignoresUnknownKeys();
}

// As with the upload answer, a finish token that is present but unreadable refuses the status as a
// whole.
Expected<QVMediaConversionStatusResult> QVMediaConversionStatusResult::modelFromJSONDictionary(const Json::Value& json)
{
    if (refusesToken(json, "media_token"))
        return Error(QVValidatorErrorDomain, -2);
    return QVModel<QVMediaConversionStatusResult>::modelFromJSONDictionary(json);
}

// Reads the presentation details out of the untyped results. Only the first entry is used; another
// format, results that are not an array, an empty array or a refused entry all give nothing.
std::optional<QVMediaConversionStatusPPTResult> QVMediaConversionStatusResult::pptResult() const
{
    if (m_format != kQVMediaConversionStatusResultFormatPPT)
        return std::nullopt;
    Json::Value results;
    // The results are kept as a property value, so they are turned back into JSON for the model
    // code. The test for empty must come before results[0] is read.
    if (!qv_jsonFromPropertyValue(m_results, results) || !results.isArray() || results.empty())
        return std::nullopt;
    auto first = QVMediaConversionStatusPPTResult::modelFromJSONDictionary(results[0]);
    return first ? std::optional<QVMediaConversionStatusPPTResult>(std::move(*first)) : std::nullopt;
}

void QVMediaDescriptor::describe(Schema& s)
{
    s.property("mimeType", &QVMediaDescriptor::m_mimeType, "mime")
        .property("mediaID", &QVMediaDescriptor::m_mediaID, "media_id")
        .property("mediaURL", &QVMediaDescriptor::m_mediaURL, "media_url")
        .requiredKeys({ "mimeType", "mediaID", "mediaURL" })
        .ignoresUnknownKeys();
}

// The media descriptors arrive under the key "results" and must be present.
void QVMediaConversionFinishResult::describe(Schema& s)
{
    s.property("success", &QVMediaConversionFinishResult::m_success, "success")
        .property("mediaDescriptors", &QVMediaConversionFinishResult::m_mediaDescriptors, "results")
        .requiredKeys({ "success", "mediaDescriptors" })
        .strictBooleanKeys({ "success" })
        .ignoresUnknownKeys();
}

// One character per id, kept as a string and not as a list of flags; this makes joining partial
// answers a plain concatenation.
void QVMediaAvailabilityCheckResult::describe(Schema& s)
{
    s.property("availabilityVector", &QVMediaAvailabilityCheckResult::m_availabilityVector, "available")
        .requiredKeys({ "availabilityVector" })
        .ignoresUnknownKeys();
}

bool QVMediaAvailabilityCheckResult::isAvailableAtIndex(std::size_t index) const
{
    // Both conditions are needed: the vector is optional, and its length comes from the service,
    // not from the number of ids asked.
    KEVRA_ASSERT(m_availabilityVector && index < m_availabilityVector->size(), "index < self.availabilityVector.length");
    return (*m_availabilityVector)[index] == '1';
}

std::map<std::string, bool> QVMediaAvailabilityCheckResult::availabilityDictionaryWithResourceIDs(const std::vector<std::string>& resourceIDs) const
{
    std::map<std::string, bool> out;
    // The service may answer with fewer or more characters than there are ids; only positions
    // present in both are read. Two ids against "101" use "10", and three ids against "1" give a
    // single entry.
    std::size_t count = std::min(resourceIDs.size(), m_availabilityVector ? m_availabilityVector->size() : 0);
    for (std::size_t i = 0; i < count; ++i)
        out[resourceIDs[i]] = isAvailableAtIndex(i);
    return out;
}

QVMediaAvailabilityCheckResult QVMediaAvailabilityCheckResult::combineWithResult(const QVMediaAvailabilityCheckResult& other) const
{
    // Starts from a copy, so anything but the vector is taken from this result, not from the
    // other.
    QVMediaAvailabilityCheckResult combined = *this;
    combined.m_availabilityVector = m_availabilityVector.value_or(std::string()) + other.m_availabilityVector.value_or(std::string());
    return combined;
}

