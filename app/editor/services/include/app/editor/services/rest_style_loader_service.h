#pragma once

#include <app/editor/host/rest_service.h>

#include <memory>
#include <string>

class QVPathLocatorProtocol;
class QVLocalizer;

// "style_loader_service": the style list of the interface language and one style's CSS,
// read from what the style catalogue deployed. Never goes to the network.
class QVRESTStyleLoaderService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "style_loader_service";
    static constexpr const char* kErrorDomain = "QVStyleInformationLoadErrorDomain";

    static std::shared_ptr<QVRESTStyleLoaderService> initWithPathLocator(std::shared_ptr<QVPathLocatorProtocol> pathLocator,
        std::shared_ptr<QVLocalizer> localizer);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // Taken once: a later change of language reaches new windows only.
    const std::string& localizationID() const { return m_localizationID; }

    QVRESTRequestHandler styleInformationHandler();
    QVRESTRequestHandler styleHandler();

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTStyleLoaderService(std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::string localizationID);
    std::shared_ptr<QVRESTStyleLoaderService> self();

    const std::shared_ptr<QVPathLocatorProtocol> m_pathLocator;
    const std::string m_localizationID;
};
