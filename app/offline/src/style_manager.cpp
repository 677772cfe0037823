/*
 * Keeps local copies of the editor styles by fetching each language's list, deploying the styles
 * it names and rewriting the list with those that succeeded. The update command starts this; each
 * language goes from list download through parsing and deployment to the final write. A style's
 * folder, built from its language and id, is where its CSS and media land, and the presence of the
 * CSS file marks it as deployed. A locked map of pending downloads lets simultaneous requests for
 * one style share a signal. Asynchronous steps hold the manager weakly and complete without a
 * value once it is gone.
 */
#include <app/offline/style_manager.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/environment/path_locator.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/font_availability.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/url_helpers.h>
#include <app/library/css_parser.h>

#include <platform/base/assert.h>
#include <platform/foundation/files.h>
#include <platform/foundation/text.h>

#include <json/writer.h>

#include <cctype>
#include <set>

namespace pf = platform::foundation;
namespace fs = std::filesystem;
using platform::reactive::Signal;
using platform::reactive::Unit;
using URL = platform::foundation::URL;

namespace {

Error styleError(const std::string& what)
{
    return Error("QVStyleManagerErrorDomain", -1, { { "reason", what } });
}

// A language code or style id names exactly one folder under the styles.
bool isPlainName(const std::string& name)
{
    // The name becomes a path component, so both kinds of slash, the two dot names and an embedded
    // NUL are refused, as each could lead to a different path than the one written.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

// Keeps the first two characters in lower case, so "pt-BR" becomes "pt", and "zh-Hans" and
// "zh-Hant" both become "zh". The cast to unsigned char is needed because tolower is undefined for
// negative values.
std::string languageCode(const std::string& localization)
{
    std::string code = localization.substr(0, 2);
    for (auto& c : code)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return code;
}

Expected<void> moveReplacing(QVFileManager& files, const fs::path& from, const fs::path& to)
{
    // The result of the removal is dropped on purpose: the caller gets the outcome of the move,
    // which is what decides whether the new file is in place.
    if (files.fileExistsAtPath(to))
        (void)files.removeItemAtPath(to);
    return files.moveItemAtPath(from, to);
}

std::string prettyJSON(const Json::Value& json)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    return Json::writeString(builder, json);
}

} // namespace

std::shared_ptr<QVStyleManager> QVStyleManager::initWithAssetService(std::shared_ptr<QVAssetService> assetService,
    std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVFontAvailabilityProtocol> fontManager,
    std::vector<std::string> localizations, URL webHost)
{
    KEVRA_ASSERT(assetService, "aAssetService");
    KEVRA_ASSERT(pathLocator, "aPathLocator");
    KEVRA_ASSERT(fileManager, "aFileManager");
    KEVRA_ASSERT(fontManager, "aFontManager");
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr from the start, since later methods call shared_from_this.
    auto manager = std::shared_ptr<QVStyleManager>(new QVStyleManager(std::move(assetService), std::move(pathLocator), std::move(fileManager),
        std::move(fontManager), std::move(localizations), std::move(webHost)));
    std::weak_ptr<QVStyleManager> weak = manager;
    // The manager owns the command, so capturing it strongly here would form a cycle and neither
    // would be released. The map after ignoreValues receives nothing; it just turns the signal of
    // bool into one of Unit.
    manager->m_updateCommand = UpdateCommand::create([weak](const Unit&) {
        auto self = weak.lock();
        if (!self)
            return Signal<Unit>::empty();
        // Reported to nobody: the next refresh tries again.
        return self->updateStyleInformationFiles()
            .ignoreValues()
            .map([](const bool&) { return Unit {}; })
            .catchError([](const Error& error) {
                logError("Error " + error.localizedDescription(), {});
                // An error is turned into plain completion, so whoever runs the command sees it
                // finish whether or not the refresh succeeded; the log line is the trace of a
                // failure.
                return Signal<Unit>::empty();
            });
    });
    return manager;
}

// Leaves the update command null, because its weak reference needs a shared_ptr that does not
// exist yet during construction; the factory fills it in afterwards.
QVStyleManager::QVStyleManager(std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVPathLocatorProtocol> pathLocator,
    std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVFontAvailabilityProtocol> fontManager, std::vector<std::string> localizations, URL webHost)
    : m_assetService(std::move(assetService))
    , m_pathLocator(std::move(pathLocator))
    , m_fileManager(std::move(fileManager))
    , m_fontManager(std::move(fontManager))
    , m_cssParser(std::make_shared<QVCSSParser>())
    , m_localizations(std::move(localizations))
    , m_webHost(std::move(webHost))
{
}

fs::path QVStyleManager::stylesFolder() const
{
    return m_pathLocator->deployedStylesFolderURL().filePath().value_or(fs::path());
}

// Keeps the order of the bundle's localizations and drops repeats after shortening: "Base", "en",
// "en-GB", "fr" give two pairs, "en" and "fr", with addresses ending in "?lang=en" and "?lang=fr".
std::vector<std::pair<URL, std::string>> QVStyleManager::localizedStyleInformationURLs() const
{
    std::vector<std::pair<URL, std::string>> languages;
    std::set<std::string> seen;
    for (const auto& localization : m_localizations) {
        // Compared before shortening, since afterwards "Base" would be "ba" and pass for a
        // language.
        if (localization == "Base")
            continue;
        auto code = languageCode(localization);
        // The code later names a folder, hence the check; insert reports false for a code already
        // taken, which would otherwise fetch and write the same list twice.
        if (!isPlainName(code) || !seen.insert(code).second)
            continue;
        auto url = URL::parse(m_webHost.absoluteString() + "/api/styles/v2/?lang=" + code);
        if (url)
            languages.emplace_back(*url, code);
    }
    return languages;
}

bool QVStyleManager::isValidCSS(const std::string& css)
{
    // A rough test rather than a parse: a reply such as "Not found" has no braces and is refused,
    // but neither order nor syntax is looked at.
    return css.find('{') != std::string::npos && css.find('}') != std::string::npos;
}

// A missing language or id becomes an empty string, which is no plain name, so a returned folder
// implies that both optionals hold a value. Callers rely on this when they dereference them
// without a further check.
std::optional<fs::path> QVStyleManager::deployedFolderForStyle(const QVStyle& style) const
{
    auto language = style.localizationID().value_or("");
    auto id = style.styleID().value_or("");
    if (!isPlainName(language) || !isPlainName(id))
        return std::nullopt;
    auto folder = pf::pathUnderRoot(stylesFolder(), language + "/" + id);
    if (!folder)
        return std::nullopt;
    return *folder;
}

// Reads the file during the call, not on subscription, so a caller must have the list in place
// first. The result is all or nothing: one entry that cannot be read as a style fails the whole
// list.
Signal<std::vector<QVStyle>> QVStyleManager::getStylesFromURL(const URL& fileURL, const std::string& localization) const
{
    auto path = fileURL.filePath();
    if (!path)
        return Signal<std::vector<QVStyle>>::error(styleError("list"));
    auto text = pf::readTextFile(*path);
    if (!text)
        return Signal<std::vector<QVStyle>>::error(text.error());
    auto json = qv_JSONObjectWithData(*text);
    if (!json)
        return Signal<std::vector<QVStyle>>::error(json.error());
    if (!json->isArray())
        return Signal<std::vector<QVStyle>>::error(styleError("list"));
    std::vector<QVStyle> styles;
    for (const auto& entry : *json) {
        auto style = QVStyle::modelFromJSONDictionary(entry);
        if (!style)
            return Signal<std::vector<QVStyle>>::error(style.error());
        // The entry itself carries no language, and without one the style would have no deployment
        // folder.
        auto localized = style->modelByUpdatingPropertiesWithDictionary({ { "localizationID", localization } });
        if (!localized)
            return Signal<std::vector<QVStyle>>::error(styleError("list"));
        styles.push_back(*localized);
    }
    return Signal<std::vector<QVStyle>>::just(std::move(styles));
}

// For language "en" and id "42" this looks for en/42/42.css under the styles folder. If it is
// there, the folder's URL is sent without any request; otherwise the style is downloaded.
Signal<URL> QVStyleManager::urlForStyle(const QVStyle& style)
{
    auto folder = deployedFolderForStyle(style);
    // An entry without a usable id is kept out of deployment instead of ending the program.
    if (!folder)
        return Signal<URL>::error(styleError("style id"));
    auto css = *folder / (*style.styleID() + ".css");
    if (m_fileManager->fileExistsAtPath(*folder) && m_fileManager->fileExistsAtPath(css))
        return Signal<URL>::just(URL::fileURL(*folder, true));
    return downloadAndDeployStyle(style);
}

Signal<URL> QVStyleManager::downloadAndDeployStyle(const QVStyle& style)
{
    auto folder = deployedFolderForStyle(style);
    if (!folder)
        return Signal<URL>::error(styleError("style id"));
    const auto key = style.key();
    // Held from the lookup to the insertion, so two threads asking for the same style cannot both
    // miss and start two downloads.
    std::lock_guard guard(m_pendingLock);
    if (auto pending = m_pendingDownloads.find(key); pending != m_pendingDownloads.end())
        return pending->second;
    std::weak_ptr<QVStyleManager> weak = shared_from_this();
    auto css = *folder / (*style.styleID() + ".css");
    // Deferring matters for the lock as well: the cleanup below takes the same non-recursive
    // mutex, so work that ran and finished right here would deadlock.
    auto deployment = Signal<URL>::defer([weak, style, css, folder = *folder]() {
                          auto self = weak.lock();
                          if (!self)
                              return Signal<URL>::empty();
                          // Checked again at subscription, because the file may have appeared
                          // since the signal was created.
                          if (self->m_fileManager->fileExistsAtPath(css))
                              return Signal<URL>::just(URL::fileURL(folder, true));
                          return self->downloadStyle(style);
                      })
                          .finally([weak, key] {
                              // The entry goes away on failure as well as success, so a later
                              // request makes a fresh attempt instead of getting the old error
                              // replayed.
                              if (auto self = weak.lock()) {
                                  std::lock_guard guard(self->m_pendingLock);
                                  self->m_pendingDownloads.erase(key);
                              }
                          })
                          .replayLazily();
    m_pendingDownloads.emplace(key, deployment);
    return deployment;
}

// Checks the downloaded CSS before moving it into the style's folder, then fetches the fonts and
// media it refers to. The folder's URL is sent once, after those have completed; an error from any
// step is sent in its place.
Signal<URL> QVStyleManager::downloadStyle(const QVStyle& style)
{
    auto folder = deployedFolderForStyle(style);
    if (!folder)
        return Signal<URL>::error(styleError("style id"));
    const auto id = *style.styleID();
    auto cssURL = URL::parse(m_webHost.absoluteString() + "/api/style/v2/"
        + "?" + qv_queryFromParameterDictionary(std::map<std::string, std::string> { { "lang", *style.localizationID() }, { "id", id } }));
    if (!cssURL)
        return Signal<URL>::error(styleError("style id"));
    std::weak_ptr<QVStyleManager> weak = shared_from_this();
    const auto target = *folder;
    return m_assetService->downloadBinaryForURL(*cssURL)
        .doError([id](const Error& error) { logError("Style " + id + " css download failed with error: " + error.description(), {}); })
        .flattenMap([weak, style, id, target](const fs::path& downloaded) -> Signal<URL> {
            auto self = weak.lock();
            if (!self)
                return Signal<URL>::empty();
            auto text = pf::readTextFile(downloaded);
            // Text that cannot be read or is not UTF-8 is deleted from the download location. If
            // the deletion fails too, its error is the one reported.
            if (!text || !pf::isValidUTF8(*text)) {
                auto removed = self->m_fileManager->removeItemAtPath(downloaded);
                if (!removed)
                    return Signal<URL>::error(removed.error());
                return Signal<URL>::error(text ? styleError("css encoding") : text.error());
            }
            // Tested before the folder is created, so refused CSS never reaches the place where
            // its presence would count as a deployment.
            if (!isValidCSS(*text))
                return Signal<URL>::error(Error("QVStyleCSSInvalidErrorDomain", 0, { { "style", id } }));
            if (auto made = self->m_fileManager->createDirectoryAtPath(target, true); !made)
                return Signal<URL>::error(made.error());
            // The file is named after the id, as "42.css", which is the name the deployment checks
            // look for.
            if (auto moved = moveReplacing(*self->m_fileManager, downloaded, target / (id + ".css")); !moved)
                return Signal<URL>::error(moved.error());
            const auto css = *text;
            auto fonts = self->m_fontManager->ensureAvailabilityOfFontFiles(self->m_cssParser->fontFileNamesFromCSS(css), true).ignoreValues();
            auto media = self->m_cssParser->mediaURLsFromCSS(css);
            auto folderURL = URL::fileURL(target, true);
            // CSS without media skips the call, so no empty media folder is created.
            auto mediaDone = media.empty() ? Signal<Unit>::empty() : self->downloadMediaFiles(media, style).ignoreValues();
            // Concatenation makes the media wait for the fonts and the URL wait for both. Values
            // of the first two are dropped, so the map to folderURL never runs and merely gives
            // the signal its type; the final just supplies the one value.
            return fonts.map([](const std::vector<fs::path>&) { return Unit {}; })
                .concat(mediaDone)
                .ignoreValues()
                .map([folderURL](const Unit&) { return folderURL; })
                .concat(Signal<URL>::just(folderURL));
        });
}

// Sends no values: completion means that the files are in place, and an error that at least one is
// not. The media folder is created during the call, before anything is subscribed.
Signal<Unit> QVStyleManager::downloadMediaFiles(const std::vector<URL>& mediaURLs, const QVStyle& style)
{
    auto folder = deployedFolderForStyle(style);
    if (!folder)
        return Signal<Unit>::error(styleError("style id"));
    const auto media = *folder / "media";
    if (auto made = m_fileManager->createDirectoryAtPath(media, true); !made)
        return Signal<Unit>::error(made.error());
    std::vector<Signal<Unit>> files;
    for (const auto& url : mediaURLs) {
        // The logo's name comes from downloaded CSS: it must stay one file in the media folder.
        const auto name = url.lastPathComponent();
        auto target = isPlainName(name) ? pf::pathUnderRoot(media, name) : Expected<fs::path>(styleError("media name"));
        if (!target) {
            // A refused name becomes an error signal in the list rather than an early return, so
            // it surfaces through the merged result like a failed download.
            files.push_back(Signal<Unit>::error(target.error()));
            continue;
        }
        // A file already present adds no signal; if that holds for the whole list, the merge has
        // nothing to wait for and completes.
        if (m_fileManager->fileExistsAtPath(*target))
            continue;
        auto canonical = qv_canonicalS3URL(url, QVMediaAddressSettings {});
        // An address without a canonical form is used as given; either one passes through
        // qv_secureURL before the request.
        auto source = qv_secureURL(canonical ? *canonical : url);
        std::weak_ptr<QVStyleManager> weak = shared_from_this();
        const auto to = *target;
        files.push_back(m_assetService->downloadBinaryForURL(source)
                .doError([source](const Error& error) {
                    logError("Media download " + source.absoluteString() + " failed with error: " + error.description(), {});
                })
                .flattenMap([weak, to](const fs::path& downloaded) -> Signal<Unit> {
                    auto self = weak.lock();
                    if (!self)
                        return Signal<Unit>::empty();
                    if (auto moved = moveReplacing(*self->m_fileManager, downloaded, to); !moved)
                        return Signal<Unit>::error(moved.error());
                    return Signal<Unit>::empty();
                }));
    }
    return Signal<Unit>::merge(files);
}

// Collects the folder URLs of the deployed styles into one vector. With ignoringErrors, a failing
// style becomes an empty signal and is simply absent, so three styles with one failure give two
// URLs; without it, the first failure fails the whole result. Merging yields completion order, so
// positions do not correspond to the input.
Signal<std::vector<URL>> QVStyleManager::getValidStyles(const std::vector<QVStyle>& styles, bool ignoringErrors)
{
    std::vector<Signal<URL>> deployments;
    for (const auto& style : styles) {
        auto deployment = urlForStyle(style);
        deployments.push_back(ignoringErrors ? deployment.catchTo(Signal<URL>::empty()) : deployment);
    }
    return Signal<URL>::merge(deployments).collect();
}

// Sends one value after the list has been rewritten or the write has failed. Failing to fetch,
// place or parse the list is an error, while a style that fails to deploy is just left out.
Signal<bool> QVStyleManager::updateLanguage(const URL& listURL, const std::string& code)
{
    std::weak_ptr<QVStyleManager> weak = shared_from_this();
    return m_assetService->downloadBinaryForURL(listURL).flattenMap([weak, code](const fs::path& downloaded) -> Signal<bool> {
        auto self = weak.lock();
        if (!self)
            return Signal<bool>::empty();
        const auto languageFolder = self->stylesFolder() / code;
        const auto list = languageFolder / "styles.json";
        if (auto made = self->m_fileManager->createDirectoryAtPath(languageFolder, true); !made)
            return Signal<bool>::error(made.error());
        // The full list is put in place first, because the parser reads from a file and the later
        // filtering reads this same file again.
        if (auto moved = moveReplacing(*self->m_fileManager, downloaded, list); !moved)
            return Signal<bool>::error(moved.error());
        const auto listURL = URL::fileURL(list);
        return self->getStylesFromURL(listURL, code).flattenMap([weak, code, list, listURL](const std::vector<QVStyle>& styles) -> Signal<bool> {
            auto self = weak.lock();
            if (!self)
                return Signal<bool>::empty();
            return self->getValidStyles(styles, true).flattenMap([weak, code, list, listURL](const std::vector<URL>& deployed) -> Signal<bool> {
                auto self = weak.lock();
                // With nothing deployed, the language completes without a value and the list stays
                // as it was downloaded.
                if (!self || deployed.empty())
                    return Signal<bool>::empty();
                std::set<std::string> ids;
                // The last component of a deployed folder is the style's id, so en/42 yields "42".
                // A set fits because the URLs arrive in no fixed order.
                for (const auto& folder : deployed)
                    ids.insert(folder.lastPathComponent());
                // Going through the list again keeps the service's order: entries 1, 2, 3 with
                // folders 3 and 1 deployed are written as 1, 3.
                return self->getStylesFromURL(listURL, code).map([ids, list](const std::vector<QVStyle>& again) {
                    Json::Value kept(Json::arrayValue);
                    for (const auto& style : again) {
                        if (!ids.count(style.styleID().value_or("")))
                            continue;
                        auto json = style.JSONDictionary();
                        if (json)
                            kept.append(*json);
                    }
                    // A failed write is reported as false, not as an error, so it does not end the
                    // merged refresh of the other languages.
                    return static_cast<bool>(pf::writeFileAtomically(list, prettyJSON(kept)));
                });
            });
        });
    });
}

// The languages are merged rather than chained, so none waits for another to finish; without a
// usable localization the signal completes with no value.
Signal<bool> QVStyleManager::updateStyleInformationFiles()
{
    std::vector<Signal<bool>> languages;
    for (const auto& [url, code] : localizedStyleInformationURLs())
        languages.push_back(updateLanguage(url, code));
    return Signal<bool>::merge(languages);
}
