/*
 * Serves the editor's style list and single style sheets from files on disk as REST answers. Both
 * handlers ask the path locator for the deployed styles folder on each request and descend into
 * the subfolder of the language fixed at creation. They then hand the finished path to one shared
 * reader, which turns a failed read into an error signal carrying the path.
 */
#include <app/editor/services/rest_style_loader_service.h>

#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/path_locator.h>

#include <platform/base/assert.h>
#include <platform/foundation/files.h>

#include <cctype>

#include "service_chain.h"

namespace pf = platform::foundation;
using platform::reactive::Signal;
using Answer = Signal<QVRESTResponse>;

namespace {

Answer fileDataFromPath(const std::filesystem::path& path)
{
    auto bytes = pf::readFile(path);
    if (!bytes)
        return Answer::error(Error(QVRESTStyleLoaderService::kErrorDomain, 0, { { "path", path.string() } }));
    return Answer::just(QVRESTResponse::responseWithData(std::string(bytes->begin(), bytes->end())));
}

// A style id names one folder and one file: nothing that could leave the styles folder.
bool isSingleComponent(const std::string& name)
{
    // "modern" passes; ".." fails by name and "a/b" by its slash. A std::string can hold a NUL,
    // but the system ends a file name there, so the ".css" added later would be cut off.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\\') == std::string::npos
        && name.find('\0') == std::string::npos;
}

} // namespace

std::shared_ptr<QVRESTStyleLoaderService> QVRESTStyleLoaderService::initWithPathLocator(std::shared_ptr<QVPathLocatorProtocol> pathLocator,
    std::shared_ptr<QVLocalizer> localizer)
{
    KEVRA_ASSERT(pathLocator, "aPathLocator");
    KEVRA_ASSERT(localizer, "aLocalizer");
    // Read once here, so a later language change in the localizer does not reach an existing
    // service.
    auto language = qv_services::languageCodeOf(localizer->languageCode());
    return std::shared_ptr<QVRESTStyleLoaderService>(new QVRESTStyleLoaderService(std::move(pathLocator), std::move(language)));
}

QVRESTStyleLoaderService::QVRESTStyleLoaderService(std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::string localizationID)
    : m_pathLocator(std::move(pathLocator))
    , m_localizationID(std::move(localizationID))
{
}

std::shared_ptr<QVRESTStyleLoaderService> QVRESTStyleLoaderService::self()
{
    // Needs an owning shared_ptr, so makeDispatchTable cannot be called from the constructor.
    return std::static_pointer_cast<QVRESTStyleLoaderService>(shared_from_this());
}

QVRESTDispatchTable QVRESTStyleLoaderService::makeDispatchTable()
{
    return QVRESTDispatchTable({
        { { "^api/styles/v2/$", styleInformationHandler() } },
        { { "^api/style/v2/$", styleHandler() } },
    });
}

QVRESTRequestHandler QVRESTStyleLoaderService::styleInformationHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTStyleLoaderService& service, const QVRESTRequest&) -> Answer {
        auto folder = service.m_pathLocator->deployedStylesFolderURL().filePath();
        if (!folder)
            return Answer::error(Error(kErrorDomain, 0));
        return fileDataFromPath(*folder / service.m_localizationID / "styles.json");
    });
}

QVRESTRequestHandler QVRESTStyleLoaderService::styleHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTStyleLoaderService& service, const QVRESTRequest& request) -> Answer {
        auto folder = service.m_pathLocator->deployedStylesFolderURL().filePath();
        auto id = request.parameters().find("id");
        // A request without a usable id is refused, not a reason to end the program.
        if (id == request.parameters().end() || !folder)
            return Answer::error(QVContinuationErrorCreateUnknown(std::any(request), nullptr));
        // With language "en" and id "modern" this gives en/modern/modern.css under the styles
        // folder. An id starting with a slash would replace everything to its left in this join,
        // which is why the id itself is checked and not the result. The path is built before the
        // check only so the error can name it; the file is read after it.
        auto path = *folder / service.m_localizationID / id->second / (id->second + ".css");
        if (!isSingleComponent(id->second))
            return Answer::error(Error(kErrorDomain, 0, { { "path", path.string() } }));
        return fileDataFromPath(path);
    });
}
