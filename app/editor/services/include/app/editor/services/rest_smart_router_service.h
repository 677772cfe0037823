#pragma once

#include <app/editor/host/rest_service.h>

#include <app/foundation/net/request.h>

#include <memory>
#include <string>

// "smartrouter_service": the editor's calls to the service's general API. Most go on to
// another service of the window under a rewritten path; token requests are answered with
// descriptors that lead the editor back to this process; user, version and similar
// requests get fixed answers; the image search goes on to the web host.
class QVRESTSmartRouterService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "smartrouter_service";
    static constexpr const char* kEditorVersionText = "-44195448672086157a2e3aa223af3c2828c6555e";
    static constexpr long long kLoaderVersionNumber = 40589;
    static constexpr const char* kMeetingTokenHeader = "this cannot be empty for some reason";

    // `webServiceURL`: where the image search goes (a setting; the service's base URL).
    static std::shared_ptr<QVRESTSmartRouterService> init(URL webServiceURL = kQVServiceBaseURL());

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    QVRESTRequestHandler presentationVersionTokenHandler();
    QVRESTRequestHandler presentationWritePreviewTokenHandler();
    QVRESTRequestHandler logTokenHandler();
    QVRESTRequestHandler structuredLogTokenHandler();
    QVRESTRequestHandler backendUploadTokenHandler();
    QVRESTRequestHandler allTokensHandler();
    QVRESTRequestHandler userMeHandler();
    QVRESTRequestHandler landingPageHandler();
    QVRESTRequestHandler backendKeyHandler();
    QVRESTRequestHandler popularKevraHandler();
    QVRESTRequestHandler loaderVersionHandler();
    QVRESTRequestHandler editorVersionHandler();
    QVRESTRequestHandler errorLogHandler();
    QVRESTRequestHandler mediaRequestHandler();
    QVRESTRequestHandler bingImageSearchHandler();
    // What the token list's test token leads to: no such service runs, so the editor's
    // call is answered here rather than left to fail.
    QVRESTRequestHandler abTestInitHandler();

    const URL& webServiceURL() const { return m_webServiceURL; }

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    explicit QVRESTSmartRouterService(URL webServiceURL) : m_webServiceURL(std::move(webServiceURL)) {}
    std::shared_ptr<QVRESTSmartRouterService> self();

    const URL m_webServiceURL;
};
