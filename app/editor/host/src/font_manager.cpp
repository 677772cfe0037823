/*
 * Keeps the editor's fonts on the local disk: a request is answered from the bundled or deployed
 * folder, and otherwise the file is downloaded and moved into the deployed folder. The update
 * command chains the stages: it deploys a new catalogue, reads the file names back from it and
 * fetches those not found locally. Requests for the same missing font share one transfer through a
 * table of pending downloads, which has its own lock, as does each entry. The signals hold the
 * manager weakly and complete without a value if it is gone when they start. Stages report their
 * start and end through the hook methods at the bottom.
 */
#include <app/editor/host/font_manager.h>

#include <app/foundation/async/continuation.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/model.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/files.h>
#include <platform/foundation/json_text.h>
#include <platform/foundation/user_defaults.h>
#include <platform/reactive/scheduler.h>

#include <json/reader.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace pf = platform::foundation;
using Path = std::filesystem::path;
using platform::base::HookScope;
using platform::base::LogLevel;
using platform::base::logMessage;
using platform::reactive::Disposable;
using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;
using platform::reactive::Unit;
using UpdateCommand = platform::reactive::Command<std::optional<URL>, Unit>;

namespace {

constexpr const char* kQVFontManagerErrorDomain = "QVFontManagerErrorDomain";

// The constructor hands this list to QVHookable, and the did... methods look their hook points up
// by the same strings, so a new hook needs its name in both places.
const std::vector<std::string>& hookableSelectors()
{
    static const std::vector<std::string> selectors { "didStartUpdatingFonts", "didFinishUpdatingFonts",
        "didFailToUpdateFontsWithError", "didStartUpdatingFontList", "didFinishUpdatingFontList",
        "didFailToUpdateFontListWithError", "didStartProcessingFontList", "didFinishProcessingFontList",
        "didFailToProcessFontListWithError", "didStartDownloadingFontNamed", "didFinishDownloadingFontNamed",
        "didFailToDownloadFontNamedWithError" };
    return selectors;
}

std::optional<Path> folderOf(const URL& url)
{
    return url.filePath();
}

Error invalidCatalogue(const std::string& hint)
{
    return Error(QVValidatorErrorDomain, QVValidatorErrorMissing, { { "hint", hint } });
}

// The position in the list is the value that gets stored: "bold" among the weights gives 1,
// "lighter" gives 3. A missing key, a value that is no string and an unknown word all give
// nullopt.
std::optional<unsigned> indexOf(const std::vector<std::string>& words, const Json::Value& value)
{
    if (!value.isString())
        return std::nullopt;
    auto found = std::find(words.begin(), words.end(), value.asString());
    if (found == words.end())
        return std::nullopt;
    return static_cast<unsigned>(found - words.begin());
}

// The signal with the manager's finish and fail hooks called at its end.
template <typename T>
Signal<T> withEndHooks(const Signal<T>& signal, const std::weak_ptr<QVFontManager>& weak,
    void (QVFontManager::*finished)(), void (QVFontManager::*failed)(const Error&))
{
    // The weak pointer keeps a running signal from holding the manager alive; if the manager is
    // gone, the hook is skipped.
    return signal
        .doError([weak, failed](const Error& error) {
            if (auto owner = weak.lock())
                (owner.get()->*failed)(error);
        })
        .doCompleted([weak, finished] {
            if (auto owner = weak.lock())
                (owner.get()->*finished)();
        });
}

} // namespace

// Reads {"fonts": [{"Sans": [{"weight": "bold", "style": "italic", "file": "a.swf"}]}]} into a
// family "Sans" with one face of weight 1, style 1 and file "a.swf". It is all or nothing: a
// single malformed face rejects the whole catalogue, and the error's hint names the family or the
// key at fault.
Expected<QVFontInformation> QVFontInformation::fromJSONText(const std::string& text)
{
    Json::Value root;
    if (!pf::readJSONText(text, root) || !root.isObject())
        return Error(QVJSONErrorDomain, QVJSONErrorUnparsable,
            { { "hint", std::string("font-information.json is no JSON object") } });
    const auto& fonts = root["fonts"];
    if (!fonts.isArray())
        return invalidCatalogue("fonts");
    // The order of both lists fixes the numbers kept in a font face, so inserting a word in the
    // middle would shift the later ones.
    static const std::vector<std::string> weights { "normal", "bold", "bolder", "lighter" };
    static const std::vector<std::string> styles { "normal", "italic", "oblique" };
    QVFontInformation information;
    for (const auto& element : fonts) {
        if (!element.isObject() || element.empty())
            return invalidCatalogue("fonts[]");
        // An element names one family; of several, the first is taken.
        auto name = element.getMemberNames().front();
        const auto& faces = element[name];
        if (!faces.isArray())
            return invalidCatalogue(name);
        QVFontFamily family { name, {} };
        for (const auto& face : faces) {
            if (!face.isObject())
                return invalidCatalogue(name);
            auto weight = indexOf(weights, face["weight"]);
            auto style = indexOf(styles, face["style"]);
            if (!weight || !style || !face["file"].isString())
                return invalidCatalogue(name);
            family.fontFaces.push_back({ *weight, *style, face["file"].asString() });
        }
        // A family name that occurs in two elements keeps the faces of the later one; they aren't
        // merged.
        information.fontFamilies[name] = std::move(family);
    }
    return information;
}

// An empty string counts as not set, so the built-in host stays in place.
QVFontManagerSettings QVFontManagerSettings::fromDefaults(const pf::UserDefaults& defaults)
{
    QVFontManagerSettings settings;
    if (auto host = defaults.stringForKey("editorFontCDNHost"); host && !host->empty())
        settings.cdnHost = *host;
    if (auto host = defaults.stringForKey("editorFontHost"); host && !host->empty())
        settings.fontHost = *host;
    return settings;
}

// One running download and the askers waiting for it.
struct QVFontManager::PendingDownload {
    // Guards the fields below. Where it is held together with the manager's table lock, the table
    // lock is taken first.
    std::mutex lock;
    std::vector<std::pair<int, SubscriberPtr<Path>>> subscribers;
    // Grows with each asker and isn't lowered when one leaves, so an ID is not used twice within
    // one download.
    int nextSubscriber = 0;
    // Set when the transfer ends or when the last asker leaves; after that, disposing an asker no
    // longer touches the connection.
    bool ended = false;
    Disposable connection;
};

// The command and the signals need a weak reference to the manager, which exists only once a
// shared_ptr owns it; that is why the setup happens here and not in the constructor. Failing to
// clear old partial files is logged and doesn't stop the creation.
std::shared_ptr<QVFontManager> QVFontManager::create(std::shared_ptr<QVAssetService> assetService,
    std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVFileManager> fileManager,
    QVFontManagerSettings settings)
{
    KEVRA_ASSERT(assetService, "assetService");
    KEVRA_ASSERT(pathLocator, "pathLocator");
    KEVRA_ASSERT(fileManager, "fileManager");
    auto manager = std::shared_ptr<QVFontManager>(new QVFontManager(
        std::move(assetService), std::move(pathLocator), std::move(fileManager), std::move(settings)));
    // What a deployment killed in an earlier run left: the hidden partial copies beside the fonts.
    if (auto folder = folderOf(manager->m_pathLocator->deployedFontsFolderURL())) {
        if (auto removed = pf::removePartialsOfEarlierMoves(*folder, manager->m_settings.runStart); !removed)
            logMessage(LogLevel::Warning, "cannot remove the partial fonts of an earlier run: " + removed.error().description());
    }
    // The manager owns the command, so a strong reference captured in it would form a cycle and
    // the manager would never be freed.
    std::weak_ptr<QVFontManager> weak = manager;
    manager->m_updateFontInformationCommand
        = UpdateCommand::create([weak](const std::optional<URL>& input) -> Signal<Unit> {
              auto self = weak.lock();
              if (!self)
                  return Signal<Unit>::empty();
              // Without an input the catalogue comes from the configured font host. A caller may
              // also pass a file URL, which is then used without a download.
              auto url
                  = input ? *input : *URL::parse("https://" + self->m_settings.fontHost + "/src/font-information.json");
              self->didStartUpdatingFonts();
              // The order matters: the names are read from the deployed catalogue, so it has to be
              // replaced first. Errors of single fonts are ignored, so one font that can't be
              // fetched doesn't fail the update, while a catalogue that can't be fetched or read
              // does. Since ignoreValues lets no paths through, the last map only changes the
              // signal's type to Unit.
              auto update = self->updateFontInformationWithURL(url)
                                .then([weak] {
                                    return weak.lock() ? weak.lock()->getStockFontsList()
                                                       : Signal<std::vector<std::string>>::empty();
                                })
                                .flatMap([weak](const std::vector<std::string>& names) {
                                    auto owner = weak.lock();
                                    return owner ? owner->ensureAvailabilityOfFontFiles(names, true)
                                                 : Signal<std::vector<Path>>::empty();
                                })
                                .ignoreValues()
                                .map([](const std::vector<Path>&) { return Unit {}; });
              return withEndHooks(
                  update, weak, &QVFontManager::didFinishUpdatingFonts, &QVFontManager::didFailToUpdateFontsWithError);
          });
    return manager;
}

Path QVFontManager::deployedFontInformationJSONURL() const
{
    return folderOf(m_pathLocator->deployedFontsFolderURL()).value_or(Path()) / "font-information.json";
}

Signal<Path> QVFontManager::updateFontInformationWithURL(const URL& url)
{
    auto weak = weak_from_this();
    // Deferred, so the start hook and the download belong to a subscription and not to the call
    // that builds the signal.
    return Signal<Path>::defer([weak, url] {
        auto self = weak.lock();
        if (!self)
            return Signal<Path>::empty();
        self->didStartUpdatingFontList();
        // Either way the next step receives a path on disk: the file URL's own path or the one the
        // asset service downloaded to.
        auto source = url.isFileURL() && url.filePath() ? Signal<Path>::just(*url.filePath())
                                                        : self->m_assetService->downloadBinaryForURL(url);
        auto fileManager = self->m_fileManager;
        auto target = self->deployedFontInformationJSONURL();
        auto deployed = source.flatMap([fileManager, target](const Path& file) -> Signal<Path> {
            // The parent folder has to exist before a file can be renamed into it, and on a first
            // run it may not.
            if (auto made = fileManager->createDirectoryAtPath(target.parent_path(), true); !made)
                return Signal<Path>::error(made.error());
            // Renamed over the old one whole, so a failure or a kill at any point leaves the
            // old catalogue or the new one, never none.
            if (auto replaced = fileManager->replaceItemAtPath(file, target); !replaced)
                return Signal<Path>::error(replaced.error());
            return Signal<Path>::just(target);
        });
        return withEndHooks(deployed, weak, &QVFontManager::didFinishUpdatingFontList,
            &QVFontManager::didFailToUpdateFontListWithError);
    });
}

// The path is fixed at the call but the file is read at each subscription, so subscribing again
// after an update sees the new catalogue. Only the file manager is captured, so the reading
// doesn't depend on the manager still being there.
Signal<QVFontInformation> QVFontManager::getFontInformation() const
{
    auto fileManager = m_fileManager;
    auto file = deployedFontInformationJSONURL();
    return Signal<QVFontInformation>::defer([fileManager, file] {
        auto text = fileManager->qv_stringWithContentsOfURL(URL::fileURL(file), QVStringEncoding::UTF8);
        if (!text) {
            auto nested = text.error();
            // A read failure is wrapped with the path and the original error nested inside, while
            // a parse failure further down is passed on as it is.
            return Signal<QVFontInformation>::error(QVContinuationErrorCreateUnknown(std::any(file), &nested));
        }
        auto information = QVFontInformation::fromJSONText(*text);
        if (!information)
            return Signal<QVFontInformation>::error(information.error());
        return Signal<QVFontInformation>::just(*information);
    });
}

Signal<std::vector<std::string>> QVFontManager::getStockFontsList()
{
    auto weak = weak_from_this();
    return Signal<std::vector<std::string>>::defer([weak] {
        auto self = weak.lock();
        if (!self)
            return Signal<std::vector<std::string>>::empty();
        self->didStartProcessingFontList();
        // Flattens families into file names: two families of two faces each give four names. They
        // stay as the catalogue spells them, duplicates included; the change to .keg happens in
        // the later lookup.
        auto names = self->getFontInformation().map([](const QVFontInformation& information) {
            std::vector<std::string> names;
            for (const auto& [_, family] : information.fontFamilies)
                for (const auto& face : family.fontFaces)
                    names.push_back(face.fileName);
            return names;
        });
        return withEndHooks(names, weak, &QVFontManager::didFinishProcessingFontList,
            &QVFontManager::didFailToProcessFontListWithError);
    });
}

QVFontManager::QVFontManager(std::shared_ptr<QVAssetService> assetService,
    std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVFileManager> fileManager,
    QVFontManagerSettings settings)
    : QVHookable("QVFontManager", hookableSelectors())
    , m_assetService(std::move(assetService))
    , m_pathLocator(std::move(pathLocator))
    , m_fileManager(std::move(fileManager))
    , m_settings(std::move(settings))
{
}

// Compares what follows the last dot, case included: "a.keg" passes, "a.KEG" and a bare "keg"
// don't.
bool QVFontManager::isFontURL(const URL& url)
{
    auto name = url.lastPathComponent();
    auto dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "keg") == 0;
}

// "Sans.SWF" becomes "Sans.keg" and "a.b.swf" becomes "a.b.keg", while "x.ttf" and a name without
// a dot come back unchanged.
std::string QVFontManager::kegNameForSWFFileName(const std::string& fileName)
{
    auto dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return fileName;
    std::string extension = fileName.substr(dot + 1);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes outside ASCII.
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "swf" ? fileName.substr(0, dot) + ".keg" : fileName;
}

// No slash or backslash is allowed, so an accepted name joined to a folder stays directly inside
// it: "Sans Bold.keg" passes, "a/b.keg" doesn't. The size test also turns down a bare ".keg". In
// the default C locale isalnum accepts ASCII only, so accented letters are refused.
bool QVFontManager::isAcceptableFontName(const std::string& kegName)
{
    constexpr std::string_view suffix = ".keg";
    if (kegName.size() <= suffix.size() || kegName.compare(kegName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return std::all_of(kegName.begin(), kegName.end(),
        [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == ' ' || c == '-'; });
}

// A refused name and a font that isn't on disk both give nullopt, so a caller can't tell them
// apart here. Names ending in .swf are looked up under their .keg name.
std::optional<Path> QVFontManager::localURLForFontFileNamed(const std::string& fileName) const
{
    KEVRA_ASSERT(!fileName.empty(), "fileName.length > 0");
    auto kegName = kegNameForSWFFileName(fileName);
    // Names come from pages and documents: only one plain file name is looked up.
    if (!isAcceptableFontName(kegName))
        return std::nullopt;
    // The bundled folder comes first, so a bundled font wins over a deployed one of the same name.
    for (const auto& folder : { m_pathLocator->bundledFontsFolderURL(), m_pathLocator->deployedFontsFolderURL() }) {
        auto path = folderOf(folder);
        if (path && m_fileManager->fileExistsAtPath(*path / kegName))
            return *path / kegName;
    }
    return std::nullopt;
}

// The disk is checked at subscription, so a font deployed since the call is found without a
// download. A name the lookup refuses goes on to downloadAndDeployFontFileNamed, which answers
// with an error.
Signal<Path> QVFontManager::urlForFontFileNamed(const std::string& fileName)
{
    KEVRA_ASSERT(!fileName.empty(), "fileName.length > 0");
    auto weak = weak_from_this();
    return Signal<Path>::defer([weak, fileName] {
        auto self = weak.lock();
        if (!self)
            return Signal<Path>::empty();
        if (auto local = self->localURLForFontFileNamed(fileName))
            return Signal<Path>::just(*local);
        return self->downloadAndDeployFontFileNamed(kegNameForSWFFileName(fileName));
    });
}

URL QVFontManager::cdnURLForFontFileNamed(const std::string& kegName) const
{
    auto base = URL::parse("https://" + m_settings.cdnHost + "/fonts/keg");
    // The host can come from the user defaults, so unlike a constant it may fail to parse.
    KEVRA_ASSERT(base, "the font host setting is no host");
    return base->appendingPathComponent(kegName);
}

// Counts transfers and not askers: three requests waiting for one font count as one.
std::size_t QVFontManager::pendingDownloadCount() const
{
    std::lock_guard guard(m_pendingDownloadsLock);
    return m_pendingDownloads.size();
}

// Only fetches and logs; the resulting path is a temporary file that deployedDownload moves into
// place.
Signal<Path> QVFontManager::downloadFontFileNamed(const std::string& kegName) const
{
    KEVRA_ASSERT(!kegName.empty(), "fileName.length > 0");
    auto url = cdnURLForFontFileNamed(kegName);
    return m_assetService->downloadBinaryForURL(url).doError([url](const Error& error) {
        logMessage(LogLevel::Error,
            "Font download for url " + url.absoluteString() + " failed with error: " + error.description());
    });
}

// Each subscription starts a transfer of its own, which is why callers go through
// downloadAndDeployFontFileNamed, where askers share one. The download hooks therefore fire once
// per transfer, however many are waiting.
Signal<Path> QVFontManager::deployedDownload(const std::string& kegName)
{
    auto weak = weak_from_this();
    return Signal<Path>::create([weak, kegName](const SubscriberPtr<Path>& subscriber) -> Disposable {
        auto self = weak.lock();
        if (!self) {
            subscriber->sendCompleted();
            return Disposable();
        }
        self->didStartDownloadingFontNamed(kegName);
        // Moves the file work onto a queue of its own, away from wherever the asset service
        // delivers its result.
        auto scheduler = platform::reactive::Scheduler::serial("font deployment " + kegName);
        auto fileManager = self->m_fileManager;
        auto folder = folderOf(self->m_pathLocator->deployedFontsFolderURL());
        // Captures the file manager and the folder by value, so putting the file in place needs no
        // live manager.
        auto deploy = [fileManager, folder, kegName](const Path& temporary) -> Signal<Path> {
            // Deletes the downloaded file so that a failed deployment leaves nothing behind. The
            // outcome of the deletion is dropped, so the error that caused the failure is the one
            // reported.
            auto failed = [&](const Error& error) {
                (void)fileManager->removeItemAtPath(temporary);
                return Signal<Path>::error(error);
            };
            if (!folder)
                return failed(
                    Error(kQVFontManagerErrorDomain, -1, { { "hint", std::string("no deployed fonts folder") } }));
            if (auto made = fileManager->createDirectoryAtPath(*folder, true); !made)
                return failed(made.error());
            auto target = *folder / kegName;
            // A file deployed meanwhile (another process) is replaced by this one in one
            // rename: the lookup finds the one font or the other, never none.
            if (auto replaced = fileManager->replaceItemAtPath(temporary, target); !replaced)
                return failed(replaced.error());
            return Signal<Path>::just(target);
        };
        return self->downloadFontFileNamed(kegName).deliverOn(scheduler).flatMap(deploy).subscribe(
            [subscriber](const Path& path) { subscriber->sendNext(path); },
            [weak, subscriber, kegName](const Error& error) {
                // The hook runs before the subscriber is told, so hook observers hear of the
                // failure ahead of the askers; the completion below keeps the same order.
                if (auto owner = weak.lock())
                    owner->didFailToDownloadFontNamedWithError(kegName, error);
                subscriber->sendError(error);
            },
            [weak, subscriber, kegName] {
                if (auto owner = weak.lock())
                    owner->didFinishDownloadingFontNamed(kegName);
                subscriber->sendCompleted();
            });
    });
}

void QVFontManager::endDownload(const std::string& kegName, const std::shared_ptr<PendingDownload>& download)
{
    std::lock_guard guard(m_pendingDownloadsLock);
    // The entry is compared by identity as well as by name. If the last asker left and a new one
    // has since started a fresh download of the same font, a late end of the old one must not
    // erase the new entry.
    if (auto found = m_pendingDownloads.find(kegName); found != m_pendingDownloads.end() && found->second == download)
        m_pendingDownloads.erase(found);
}

// Lets several askers share one transfer. The first one starts it, later ones join its list, each
// gets the path and the ending, and the transfer is stopped early only when the last asker has
// left.
Signal<Path> QVFontManager::downloadAndDeployFontFileNamed(const std::string& kegName)
{
    KEVRA_ASSERT(!kegName.empty(), "fileName.length > 0");
    // The name becomes part of the download URL and of the target path, so it is checked before
    // either is built.
    if (!isAcceptableFontName(kegName))
        return Signal<Path>::error(Error(kQVFontManagerErrorDomain, -2, { { "fileName", kegName } }));
    auto weak = weak_from_this();
    return Signal<Path>::create([weak, kegName](const SubscriberPtr<Path>& subscriber) -> Disposable {
        auto self = weak.lock();
        if (!self) {
            subscriber->sendCompleted();
            return Disposable();
        }
        std::shared_ptr<PendingDownload> download;
        bool first = false;
        int id = 0;
        {
            // Joining happens under the table's lock, so nobody joins a download whose
            // entry is already gone.
            std::lock_guard guard(self->m_pendingDownloadsLock);
            auto& entry = self->m_pendingDownloads[kegName];
            if (!entry)
                entry = std::make_shared<PendingDownload>();
            download = entry;
            // The entry's lock is taken inside the table's lock only here. The ending and
            // disposing code releases one before taking the other; nesting them the other way
            // round could deadlock.
            std::lock_guard entryGuard(download->lock);
            // True only for the asker that gets ID 0, so a transfer is started once per entry.
            first = download->subscribers.empty() && download->nextSubscriber == 0;
            id = download->nextSubscriber++;
            download->subscribers.emplace_back(id, subscriber);
        }
        // Removes the entry from the table first and empties the list afterwards. Whoever joined
        // before the removal is still in the list and hears the ending; whoever comes later starts
        // a new download. The list is returned so that the askers are called with no lock held,
        // since they may dispose or ask again from inside the call.
        auto takeSubscribers = [weak, kegName, download] {
            if (auto owner = weak.lock())
                owner->endDownload(kegName, download);
            std::lock_guard guard(download->lock);
            download->ended = true;
            return std::exchange(download->subscribers, {});
        };
        // Subscribing happens outside both locks, because a transfer that ends at once runs the
        // callbacks below on this thread, and they take the same locks.
        if (first) {
            auto connection = self->deployedDownload(kegName).subscribe(
                [download](const Path& path) {
                    std::vector<std::pair<int, SubscriberPtr<Path>>> subscribers;
                    {
                        std::lock_guard guard(download->lock);
                        // A copy is taken so that sendNext runs without the lock and an asker may
                        // leave during the loop.
                        subscribers = download->subscribers;
                    }
                    for (const auto& [_, s] : subscribers)
                        s->sendNext(path);
                },
                [takeSubscribers](const Error& error) {
                    for (const auto& [_, s] : takeSubscribers())
                        s->sendError(error);
                },
                [takeSubscribers] {
                    for (const auto& [_, s] : takeSubscribers())
                        s->sendCompleted();
                });
            // The first asker stays in the list until its own Disposable, created below, is
            // disposed. The list therefore can't run empty through leaving before the connection
            // is stored.
            std::lock_guard guard(download->lock);
            download->connection = connection;
        }
        return Disposable::create([weak, kegName, download, id] {
            Disposable connection;
            {
                std::lock_guard guard(download->lock);
                auto& subscribers = download->subscribers;
                subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                      [id](const auto& s) { return s.first == id; }),
                    subscribers.end());
                // Others still waiting keep the transfer going; if it has already ended there is
                // nothing left to stop.
                if (!subscribers.empty() || download->ended)
                    return;
                download->ended = true;
                // Copied out so that dispose() runs after the lock is released.
                connection = download->connection;
            }
            // The last asker left: the transfer stops and the next asker starts afresh.
            if (auto owner = weak.lock())
                owner->endDownload(kegName, download);
            connection.dispose();
        });
    });
}

// The result lists the fonts found on disk first and the downloaded ones after them: for a, b and
// c with only b missing it is a, c, b. With ignoringErrors a font that fails is left out, so the
// list can be shorter than the input; without it the first failure becomes the failure of the
// whole. The disk is searched at the call, the downloads wait for a subscription.
Signal<std::vector<Path>> QVFontManager::ensureAvailabilityOfFontFiles(
    const std::vector<std::string>& fileNames, bool ignoringErrors)
{
    std::vector<Path> local;
    std::vector<Signal<Path>> missing;
    for (const auto& name : fileNames) {
        if (name.empty())
            continue;
        if (auto found = localURLForFontFileNamed(name)) {
            local.push_back(*found);
            continue;
        }
        // This signal checks the disk again when its turn comes. As concat runs the fetches one
        // after another, a missing name listed twice is downloaded once and then found locally,
        // though its path appears twice in the result.
        auto fetch = urlForFontFileNamed(name);
        missing.push_back(ignoringErrors ? fetch.catchTo(Signal<Path>::empty()) : fetch);
    }
    if (missing.empty())
        return Signal<std::vector<Path>>::just(local);
    return Signal<Path>::concat(missing).collect().map([local](const std::vector<Path>& fetched) {
        auto all = local;
        all.insert(all.end(), fetched.begin(), fetched.end());
        return all;
    });
}

// The hook methods share one shape: the scope is a named local, so it lasts until the method
// returns, and its string has to be one of hookableSelectors().
void QVFontManager::didStartUpdatingFonts()
{
    HookScope scope(hookPoint("didStartUpdatingFonts"));
}
void QVFontManager::didFinishUpdatingFonts()
{
    HookScope scope(hookPoint("didFinishUpdatingFonts"));
}
// Reports a failure of the catalogue stages. A single font that fails during an update shows up in
// didFailToDownloadFontNamedWithError instead, because the update ignores such errors.
void QVFontManager::didFailToUpdateFontsWithError(const Error& error)
{
    HookScope scope(hookPoint("didFailToUpdateFontsWithError"), { error });
}
void QVFontManager::didStartUpdatingFontList()
{
    HookScope scope(hookPoint("didStartUpdatingFontList"));
}
void QVFontManager::didFinishUpdatingFontList()
{
    HookScope scope(hookPoint("didFinishUpdatingFontList"));
}
void QVFontManager::didFailToUpdateFontListWithError(const Error& error)
{
    HookScope scope(hookPoint("didFailToUpdateFontListWithError"), { error });
}
// Fires for each subscription to getStockFontsList, whether it comes from the update command or
// from a direct caller.
void QVFontManager::didStartProcessingFontList()
{
    HookScope scope(hookPoint("didStartProcessingFontList"));
}
void QVFontManager::didFinishProcessingFontList()
{
    HookScope scope(hookPoint("didFinishProcessingFontList"));
}
void QVFontManager::didFailToProcessFontListWithError(const Error& error)
{
    HookScope scope(hookPoint("didFailToProcessFontListWithError"), { error });
}
// Hooks receive the converted name: a request for "Sans.swf" is reported as "Sans.keg". A font
// already on disk doesn't reach this point.
void QVFontManager::didStartDownloadingFontNamed(const std::string& kegName)
{
    HookScope scope(hookPoint("didStartDownloadingFontNamed"), { kegName });
}
void QVFontManager::didFinishDownloadingFontNamed(const std::string& kegName)
{
    HookScope scope(hookPoint("didFinishDownloadingFontNamed"), { kegName });
}
void QVFontManager::didFailToDownloadFontNamedWithError(const std::string& kegName, const Error& error)
{
    // The name comes first and the error second, while the other failure hooks pass the error
    // alone.
    HookScope scope(hookPoint("didFailToDownloadFontNamedWithError"), { kegName, error });
}
