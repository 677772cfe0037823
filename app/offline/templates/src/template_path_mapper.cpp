/*
 * Turns a template file name and its folder into a URL. The base is the fixed URL if one is set;
 * otherwise the locator is asked again on each call, so no folder is remembered here. Remote
 * assets take the same path: their URL is hashed into a file name, which is then placed in the
 * media folder.
 */
#include <app/offline/templates/template_path_mapper.h>

#include <app/offline/templates/template_records.h>

#include <platform/base/assert.h>
#include <platform/foundation/crypto.h>
#include <platform/foundation/files.h>

namespace pf = platform::foundation;

QVTemplatePathMapper::QVTemplatePathMapper(std::optional<URL> baseURL) : m_baseURL(std::move(baseURL)) {}

QVTemplatePathMapper::QVTemplatePathMapper(std::shared_ptr<const QVPathLocatorProtocol> pathLocator)
    : m_pathLocator(std::move(pathLocator))
{
    KEVRA_ASSERT(m_pathLocator, "pathLocator");
}

std::optional<URL> QVTemplatePathMapper::baseURL() const
{
    if (m_baseURL)
        return m_baseURL;
    if (m_pathLocator)
        return m_pathLocator->templateCacheRootFolderURLForCurrentUser();
    return std::nullopt;
}

std::string QVTemplatePathMapper::relativePathForFileName(std::string_view name, std::string_view folder)
{
    return std::string(folder) + "/" + std::string(name);
}

std::optional<URL> QVTemplatePathMapper::URLForFileName(std::string_view name, std::string_view folder) const
{
    // Checked before a base is looked up, because the name is appended as a single path component;
    // a name such as a/b.xml gives no URL.
    if (!qv_isPlainTemplateFileName(name))
        return std::nullopt;
    auto base = baseURL();
    if (!base) {
        // A locator that knows no folder gives no place; a mapper without any base names the
        // file relative to the folder layout.
        if (m_pathLocator)
            return std::nullopt;
        auto folderURL = URL::parse(std::string(folder) + "/");
        if (!folderURL)
            return std::nullopt;
        return folderURL->appendingPathComponent(name);
    }
    if (base->isFileURL()) {
        auto path = pf::pathUnderRoot(base->path(), relativePathForFileName(name, folder));
        if (!path)
            return std::nullopt;
        return URL::fileURL(*path);
    }
    return base->appendingPathComponent(folder, true).appendingPathComponent(name);
}

std::string QVTemplatePathMapper::assetFileNameForRemoteURL(const URL& remoteURL)
{
    // The hash covers the whole URL, so two addresses that differ only in their query get separate
    // files. An empty extension leaves the name ending in a dot.
    return pf::hexString(pf::md5(remoteURL.absoluteString())) + "." + remoteURL.pathExtension();
}

std::optional<URL> QVTemplatePathMapper::URLForAssetWithRemoteURL(const URL& remoteURL) const
{
    return URLForFileName(assetFileNameForRemoteURL(remoteURL), "media");
}
