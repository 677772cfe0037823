/*
 * Hands URLs, files and folders to an external opener program, xdg-open unless another is set. The
 * public calls check their argument first and then meet in spawn, which starts m_opener with the
 * argument list. The opener and the wait flag belong to the one shared Workspace, so changing them
 * affects later calls everywhere.
 */
#include <platform/ui/workspace.h>

#include <platform/foundation/files.h>
#include <platform/system/process.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace platform::ui {

Workspace& Workspace::shared()
{
    static Workspace workspace;
    return workspace;
}

Workspace::Workspace() : m_opener("xdg-open") {}

bool Workspace::isOpenableURL(const std::string& url)
{
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string scheme = url.substr(0, colon);
    for (auto& ch : scheme)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool allowed = scheme == "http" || scheme == "https" || scheme == "mailto";
    if (!allowed)
        return false;
    // A mailto address has no slashes after its colon, so only the web schemes must continue with
    // "://".
    if (scheme != "mailto" && url.compare(colon, 3, "://") != 0)
        return false;
    // No control characters: the opener must see exactly one plain argument.
    for (unsigned char ch : url)
        if (ch < 0x20 || ch == 0x7f)
            return false;
    // A bare "mailto:" is refused here: its size of 7 is not greater than the colon's index 6 plus
    // 1.
    return url.size() > colon + 1;
}

bool Workspace::spawn(const std::vector<std::string>& arguments)
{
    using platform::system::ChildReaping;
    auto pid = platform::system::spawnProcess(m_opener, arguments, m_wait ? ChildReaping::caller : ChildReaping::background);
    if (!pid)
        return false;
    // Without waiting, true means only that the opener started; its exit status is not looked at.
    if (!m_wait)
        return true;
    auto status = platform::system::waitForProcess(*pid);
    return status && *status == 0;
}

bool Workspace::openURL(const std::string& url)
{
    if (!isOpenableURL(url))
        return false;
    return spawn({ url });
}

bool Workspace::openFile(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return false;
    // An absolute path cannot be mistaken for an option of the opener.
    return spawn({ std::filesystem::absolute(path, error).string() });
}

bool Workspace::selectFile(const std::filesystem::path& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    // A path that does not exist still opens its parent, since only the folder has to be there.
    auto folder = std::filesystem::is_directory(absolute, error) ? absolute : absolute.parent_path();
    if (!std::filesystem::is_directory(folder, error))
        return false;
    return spawn({ folder.string() });
}

bool Workspace::activateFileViewerSelectingURLs(const std::vector<std::filesystem::path>& paths)
{
    bool ok = !paths.empty();
    // selectFile stands left of && so that later paths are still tried after one has failed.
    for (auto& p : paths)
        ok = selectFile(p) && ok;
    return ok;
}

std::filesystem::path Workspace::desktopDirectory() const
{
    // One answer for the whole application: the foundation's XDG lookup.
    return platform::foundation::userDirectory(platform::foundation::UserDirectory::Desktop);
}

} // namespace platform::ui
