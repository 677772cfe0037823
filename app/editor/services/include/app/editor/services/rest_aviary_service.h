#pragma once

#include <app/editor/host/rest_service.h>

#include <memory>
#include <string>

class QVKevraStorageUtils;

// "aviary_service": the photo editor's image call, answered from the open kevra's media
// store as a script that hands the image to the page's callback as a data URI.
class QVRESTAviaryService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "aviary_service";

    static std::shared_ptr<QVRESTAviaryService> initWithKevraStorageUtils(std::shared_ptr<QVKevraStorageUtils> storageUtils);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // Whether a callback name may stand in the script: an identifier or a dotted path of them.
    static bool isSafeCallbackName(const std::string& trimmedName);

    QVRESTRequestHandler mediaHandler();

    const std::shared_ptr<QVKevraStorageUtils>& kevraStorageUtils() const { return m_kevraStorageUtils; }

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    explicit QVRESTAviaryService(std::shared_ptr<QVKevraStorageUtils> storageUtils);
    std::shared_ptr<QVRESTAviaryService> self();

    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
};
