#pragma once

#include <app/sync/media_service_records.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>

#include <platform/foundation/property_value.h>
#include <platform/reactive/signal.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The client of the service's media interface. Each step but the availability check goes to
// the URL of the token the step before handed out (the first one the desktop media upload
// token), with its method and authorisation. Every signal is cold, delivers one record and
// completes, or fails in "QVServiceErrorDomain" (-1 for an answer its record refuses, the
// mapped code for a failed request); disposal cancels. No retries, no state.
class QVMediaService final : public std::enable_shared_from_this<QVMediaService> {
public:
    static std::shared_ptr<QVMediaService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost desktopAPIHost);

    // "filename" (with the override: the name's stem, ".", the extension), "size" and
    // "desktop" 1 over the extra parameters.
    platform::reactive::Signal<QVMediaUploadInitResult> initiateMediaUploadForFileName(const std::string& fileName,
        const std::optional<std::string>& overridingExtension, std::uint64_t size, const QVServiceToken& token,
        const std::optional<platform::foundation::PropertyDictionary>& extraParameters = std::nullopt);
    // The file to the storage host as a multipart form: the fields, "Filename" (the announced
    // name) and the file part under its own name, streamed from disk. The answer is the host's
    // XML; anything else fails with -1 and the text under "response".
    platform::reactive::Signal<QVS3UploadResult> uploadMediaFileAtPath(const std::filesystem::path& file,
        const std::optional<std::string>& overridingExtension, const URL& uploadURL, const std::map<std::string, std::string>& parameters,
        std::function<void(std::uint64_t bytesSent)> progressBlock = nullptr);
    platform::reactive::Signal<QVMediaUploadCompleteResult> finalizeMediaUploadWithToken(const QVServiceToken& token);
    // Start, file and finalise in one: an init answer whose "success" is false fails with -4
    // and the answer under "result", before any file is sent.
    platform::reactive::Signal<QVMediaUploadCompleteResult> uploadMediaFileAtPathWithToken(const std::filesystem::path& file,
        const std::optional<std::string>& overridingExtension, const QVServiceToken& token,
        const std::optional<platform::foundation::PropertyDictionary>& extraParameters = std::nullopt);
    platform::reactive::Signal<QVMediaConversionStartResult> startMediaConversionWithToken(const QVServiceToken& token,
        const std::optional<platform::foundation::PropertyDictionary>& extraParameters = std::nullopt);
    platform::reactive::Signal<QVMediaConversionStartResult> startMediaConversionForOnlineURL(const URL& url, const QVServiceToken& token);
    platform::reactive::Signal<QVMediaConversionStatusResult> queryStatusForMediaConversionWithToken(const QVServiceToken& token);
    // The results as JSON with sorted keys and plain slashes, sent as the form field "results".
    platform::reactive::Signal<QVMediaConversionFinishResult> finishMediaConversionWithResults(const platform::foundation::PropertyValue& results,
        const QVServiceToken& token);
    // One answer for all ids, in their order; long lists are asked in halves (again and
    // again) so no query passes 4,000 characters, and the answers are joined in order; at
    // most four of those queries run at once.
    platform::reactive::Signal<QVMediaAvailabilityCheckResult> checkAvailabilityOfMediaFilesWithResourceIDs(
        const std::vector<std::string>& resourceIDs);

    // The name announced for a file: with an extension given, its stem, ".", and the extension.
    static std::string announcedFileName(const std::string& fileName, const std::optional<std::string>& overridingExtension);
    // The form body of a finish: "results=" and the ordered JSON, URI-component encoded.
    static std::optional<std::string> finishBodyForResults(const platform::foundation::PropertyValue& results);

private:
    QVMediaService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost desktopAPIHost);
    template <typename M>
    platform::reactive::Signal<M> tokenRequest(const QVServiceToken& token, std::optional<platform::foundation::PropertyDictionary> parameters,
        std::shared_ptr<const QVRequestInput> body = nullptr);

    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    QVHost m_desktopAPIHost;
};
