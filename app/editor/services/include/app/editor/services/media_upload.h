#pragma once

#include <app/sync/media_service_records.h>

#include <platform/foundation/url.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

// What the editor asked for when it announced an upload ("conversion").
enum class QVMediaConversionRequirement : int {
    notRequested = 0,
    convertedOnly = 1,
    originalAndConverted = 2,
};
// None for a raw number outside the three values.
std::optional<QVMediaConversionRequirement> QVMediaConversionRequirementFromRaw(long long raw);

// No operation moves an upload out of its first state; the values exist for the record.
enum class QVMediaUploadState : int { initial = 0, uploading, uploaded, converting, converted, failed };
std::optional<QVMediaUploadState> QVMediaUploadStateFromRaw(long long raw);

// The host of local media URLs: a pseudo-host no network host uses (the setting
// "localMediaHost", default "kevra-local"). Read once.
const std::string& qv_localMediaHost();
// "//" + the local media host + "/": a URL that starts with it names media kept only in a
// kevra's own media store.
const std::string& qv_localMediaNamePrefix();

// The media service's record of one file the editor puts into a kevra, from its
// initialisation to its completion or conversion. Shared by reference between the pending
// uploads and the requests in flight; touched only on the media service's scheduler.
class QVMediaUpload final {
public:
    // None when the parameters are empty, lack "filename" or "size", or "size" is not an
    // unsigned decimal number.
    static std::shared_ptr<QVMediaUpload> initWithParameters(const std::map<std::string, std::string>& parameters);

    const std::string& uploadID() const { return m_uploadID; }
    void setUploadID(std::string id) { m_uploadID = std::move(id); }
    const std::string& fileName() const { return m_fileName; }
    void setFileName(std::string name) { m_fileName = std::move(name); }
    std::uint64_t fileSize() const { return m_fileSize; }
    void setFileSize(std::uint64_t size) { m_fileSize = size; }
    std::int64_t mediaID() const { return m_mediaID; }
    void setMediaID(std::int64_t id) { m_mediaID = id; }
    const std::map<std::string, std::string>& extraParameters() const { return m_extraParameters; }
    void setExtraParameters(std::map<std::string, std::string> parameters) { m_extraParameters = std::move(parameters); }
    float uploadProgress() const { return m_uploadProgress; }
    void setUploadProgress(float progress) { m_uploadProgress = progress; }
    QVMediaUploadState state() const { return m_state; }
    void setState(QVMediaUploadState state) { m_state = state; }
    bool didFail() const { return m_didFail; }
    void setDidFail(bool failed) { m_didFail = failed; }
    bool isAvailableOnline() const { return m_isAvailableOnline; }
    void setIsAvailableOnline(bool available) { m_isAvailableOnline = available; }
    QVMediaConversionRequirement conversionRequirementFromEditor() const { return m_conversionRequirement; }
    void setConversionRequirementFromEditor(QVMediaConversionRequirement requirement) { m_conversionRequirement = requirement; }

    const std::optional<QVMediaUploadInitResult>& uploadInitResult() const { return m_uploadInitResult; }
    void setUploadInitResult(std::optional<QVMediaUploadInitResult> result) { m_uploadInitResult = std::move(result); }
    const std::optional<QVMediaUploadCompleteResult>& uploadCompleteResult() const { return m_uploadCompleteResult; }
    void setUploadCompleteResult(std::optional<QVMediaUploadCompleteResult> result) { m_uploadCompleteResult = std::move(result); }
    const std::optional<QVMediaConversionStartResult>& conversionStartResult() const { return m_conversionStartResult; }
    void setConversionStartResult(std::optional<QVMediaConversionStartResult> result) { m_conversionStartResult = std::move(result); }
    const std::optional<QVMediaConversionStatusResult>& conversionStatusResult() const { return m_conversionStatusResult; }
    void setConversionStatusResult(std::optional<QVMediaConversionStatusResult> result) { m_conversionStatusResult = std::move(result); }
    const std::optional<QVMediaConversionFinishResult>& conversionFinishResult() const { return m_conversionFinishResult; }
    void setConversionFinishResult(std::optional<QVMediaConversionFinishResult> result) { m_conversionFinishResult = std::move(result); }

    // The file name's extension, lower-cased; empty without one.
    std::string fileExtension() const;
    // The extension as the editor wrote it.
    std::string originalFileExtension() const;
    std::string mimeType() const;
    // The local media prefix, the upload id, "." and the lower-cased extension. None when the
    // extension holds anything but letters and digits, which could not stand in a URL safely.
    std::optional<URL> mediaURL() const;
    bool isConversionNeeded() const;
    bool isOriginalFileNeeded() const;
    bool isConvertedFileNeeded() const;

    // The types the editor uses as they are.
    static const std::set<std::string>& mimeTypesWithoutConversion();

private:
    QVMediaUpload() = default;

    std::string m_uploadID;
    std::string m_fileName;
    std::uint64_t m_fileSize = 0;
    std::int64_t m_mediaID = 0;
    std::map<std::string, std::string> m_extraParameters;
    float m_uploadProgress = 0;
    QVMediaUploadState m_state = QVMediaUploadState::initial;
    bool m_didFail = false;
    bool m_isAvailableOnline = false;
    QVMediaConversionRequirement m_conversionRequirement = QVMediaConversionRequirement::notRequested;
    std::optional<QVMediaUploadInitResult> m_uploadInitResult;
    std::optional<QVMediaUploadCompleteResult> m_uploadCompleteResult;
    std::optional<QVMediaConversionStartResult> m_conversionStartResult;
    std::optional<QVMediaConversionStatusResult> m_conversionStatusResult;
    std::optional<QVMediaConversionFinishResult> m_conversionFinishResult;
};
