/*
 * Maps document types to document classes, and builds, reads and looks up the kevra URLs by which
 * documents are addressed. Registration fills a process-wide table of type to class name, guarded
 * by one lock; lookups try that table or the open kevra documents first and then fall back to the
 * platform controller. The URL builders and readers form a pair, so a query parameter renamed on
 * one side has to be renamed on the other. The shared controller has to be made through this class
 * before the platform's own is made, as sharedDocumentController casts whatever the platform
 * holds.
 */
#include <app/editor/host/document_controller.h>

#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>

#include <map>
#include <mutex>

using platform::foundation::URL;

namespace {

constexpr const char* kKevraScheme = "kevra";
constexpr const char* kOpenPath = "/open";

// A function-local static is built on first use, so a registration made from another file's static
// initialiser already finds a working lock; the table below follows the same pattern.
std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, std::string>& registry()
{
    static std::map<std::string, std::string> typesToClassNames;
    return typesToClassNames;
}

// Looks at scheme and path only, so a match doesn't yet promise a local_id or a mode in the query.
bool isDocumentURL(const URL& url)
{
    return url.scheme() == kKevraScheme && url.path() == kOpenPath;
}

std::string encoded(const std::string& text)
{
    return QVEncodedURIComponentStringFromString(text);
}

URL parsed(const std::string& text)
{
    auto url = URL::parse(text);
    KEVRA_ASSERT(url, "document URL does not parse: " + text);
    return *url;
}

} // namespace

QVShowCanvasParams::QVShowCanvasParams(unsigned openMode, bool isGuest, std::optional<std::string> editorParams)
    : m_openMode(openMode)
    , m_isGuest(isGuest)
    , m_editorParams(std::move(editorParams))
{
}

QVShowCanvasParams QVShowCanvasParams::paramsForOpeningKevraInMode(unsigned openMode, std::optional<std::string> editorParams)
{
    return QVShowCanvasParams(openMode, false, std::move(editorParams));
}

QVShowCanvasParams QVShowCanvasParams::paramsForFollowingPresentation()
{
    return QVShowCanvasParams(QVCanvasOpenModeFollow, true, std::nullopt);
}

std::string QVShowCanvasParams::description() const
{
    return "openMode: " + std::to_string(m_openMode) + ", isGuest: " + (m_isGuest ? "YES" : "NO") + ", editorParams: "
        + m_editorParams.value_or("(null)");
}

// Equal parameters give equal descriptions and so equal hashes. The reverse doesn't hold: absent
// editor parameters and the literal text "(null)" share a hash, and isEqualToParams tells them
// apart.
std::size_t QVShowCanvasParams::hash() const
{
    return std::hash<std::string>()(description());
}

bool QVShowCanvasParams::isEqualToParams(const QVShowCanvasParams& other) const
{
    return m_openMode == other.m_openMode && m_isGuest == other.m_isGuest && m_editorParams == other.m_editorParams;
}

std::shared_ptr<QVDocumentController> QVDocumentController::adopt(std::shared_ptr<QVDocumentController> controller)
{
    adoptShared(controller);
    return controller;
}

std::shared_ptr<QVDocumentController> QVDocumentController::create()
{
    return adopt(std::shared_ptr<QVDocumentController>(new QVDocumentController()));
}

std::shared_ptr<QVDocumentController> QVDocumentController::sharedDocumentController()
{
    // The result of create() can be dropped because adopt() has already passed the controller to
    // adoptShared; the cast then fetches it through the base class.
    if (!hasShared())
        create();
    auto shared = std::dynamic_pointer_cast<QVDocumentController>(platform::ui::DocumentController::sharedDocumentController());
    KEVRA_ASSERT(shared, "the shared document controller was made before the application's");
    return shared;
}

void QVDocumentController::registerKevraDocumentClass(const platform::ui::DocumentClass& documentClass, const std::string& type)
{
    // The table stores names, so a class without one could not be found again and is ignored.
    if (documentClass.name.empty())
        return;
    // The platform learns of the class before the table does, so a reader that finds the name can
    // already resolve it. Registering a type again replaces its class name.
    platform::ui::registerDocumentClass(documentClass);
    std::lock_guard guard(registryLock());
    registry()[type] = documentClass.name;
}

std::optional<platform::ui::DocumentClass> QVDocumentController::kevraDocumentClassForType(const std::string& type)
{
    std::string name;
    {
        std::lock_guard guard(registryLock());
        auto found = registry().find(type);
        if (found == registry().end())
            return std::nullopt;
        // Copied out so that the platform lookup runs after the lock is released.
        name = found->second;
    }
    return platform::ui::documentClassNamed(name);
}

std::optional<platform::ui::DocumentClass> QVDocumentController::documentClassForType(const std::string& type)
{
    if (auto kevraClass = kevraDocumentClassForType(type))
        return kevraClass;
    return platform::ui::DocumentController::documentClassForType(type);
}

Expected<std::string> QVDocumentController::typeForContentsOfURL(const URL& url)
{
    {
        std::lock_guard guard(registryLock());
        // The map is sorted by type, so when two classes recognise one URL the lower type string
        // wins. recognizesURL runs with the registry lock held and must not register or look up
        // types here, since std::mutex can't be locked twice by one thread.
        for (const auto& [type, name] : registry()) {
            auto documentClass = platform::ui::documentClassNamed(name);
            if (documentClass && documentClass->recognizesURL && documentClass->recognizesURL(url))
                return type;
        }
    }
    return platform::ui::DocumentController::typeForContentsOfURL(url);
}

std::shared_ptr<platform::ui::Document> QVDocumentController::documentForURL(const URL& url)
{
    if (auto document = kevraDocumentForURL(url))
        return document;
    return platform::ui::DocumentController::documentForURL(url);
}

std::optional<std::string> QVDocumentController::localIDOfKevraURL(const URL& url)
{
    if (!isDocumentURL(url))
        return std::nullopt;
    auto query = qv_parameterDictionary(url);
    auto localID = query.find("local_id");
    // A mode has to be present although its value isn't read: local_id=7 alone gives nothing,
    // local_id=7&mode=0 gives 7.
    if (localID == query.end() || !query.count("mode"))
        return std::nullopt;
    return localID->second;
}

std::shared_ptr<platform::ui::Document> QVDocumentController::kevraDocumentForURL(const URL& url)
{
    auto localID = localIDOfKevraURL(url);
    if (!localID)
        return nullptr;
    for (const auto& document : documents()) {
        const auto& fileURL = document->fileURL();
        if (!fileURL || !isDocumentURL(*fileURL))
            continue;
        auto open = qv_parameterDictionary(*fileURL);
        // Only the local ID is compared, so a document opened with mode=1 is also found by a URL
        // that says mode=2 or has another guest flag.
        if (auto openID = open.find("local_id"); openID != open.end() && openID->second == *localID)
            return document;
    }
    return nullptr;
}

std::shared_ptr<platform::ui::Document> QVDocumentController::kevraDocumentForLocalID(const std::string& localID)
{
    // The mode is there because localIDOfKevraURL insists on one; it plays no part in the match
    // among open kevra documents.
    return documentForURL(urlForOpeningKevraWithLocalIDInMode(localID, QVCanvasOpenModeOpen, false));
}

URL QVDocumentController::urlForOpeningKevraWithLocalID(const std::string& localID, const QVShowCanvasParams& params)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    // The editor parameters travel encoded; their absence is the text "(null)" readers expect.
    auto editorParams = params.editorParams() ? encoded(*params.editorParams()) : std::string("(null)");
    // Encoding keeps an & or = inside the ID from being read as a separator. ID "a" with mode 2,
    // no guest and no editor parameters ends in local_id=a&mode=2&is_guest=0&editorParams=(null).
    return parsed("kevra:///open?local_id=" + encoded(localID) + "&mode=" + std::to_string(params.openMode())
        + "&is_guest=" + (params.isGuest() ? "1" : "0") + "&editorParams=" + editorParams);
}

URL QVDocumentController::urlForOpeningKevraWithLocalIDInMode(const std::string& localID, unsigned openMode, bool isGuest)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    // Leaves editorParams out altogether, where the builder above writes "(null)" for absent ones.
    return parsed("kevra:///open?local_id=" + encoded(localID) + "&mode=" + std::to_string(openMode) + "&is_guest=" + (isGuest ? "1" : "0"));
}

void QVDocumentController::closeAllDocumentsWithCompletionHandler(std::function<void(bool)> completion)
{
    // The wrapper lets callers pass an empty completion; calling an empty std::function would
    // throw.
    closeAllDocumentsWithDelegate([completion = std::move(completion)](bool didCloseAll) {
        if (completion)
            completion(didCloseAll);
    });
}
