/*
 * Builds the local path at which an asset's file is kept. Each path getter works out a file name,
 * mostly from the asset's id string and URL, and hands it to Place, which joins it under the base
 * or shared directory and checks the result with IsPathBelow. An empty Path(DEFAULT) stands for no
 * path, whether the name was missing or the result was refused. The directories and the worker
 * flag are set at construction and only read here.
 */
#include <kevra/viewer/assets/asset_path_generator.h>

#include <kevra/foundation/log.h>
#include <kevra/viewer/assets/swf_symbols.h>

#include <array>
#include <string_view>

namespace kevra::viewer {

namespace {

// Extensions some sound types are stored under, whatever their URL says.
struct SoundExtension {
    std::string_view mimeType;
    std::string_view extension;
};
constexpr std::array<SoundExtension, 2> SOUND_EXTENSIONS { {
    { "audio/mpeg", "mp3" },
    { "audio/mp4a-latm", "m4a" },
} };

// A query or fragment is no part of a file's name.
std::string WithoutQuery(const std::string& text)
{
    // With neither mark the search gives npos and the whole text is kept; "a/b.png?v=1.2" gives
    // "a/b.png".
    return text.substr(0, text.find_first_of("?#"));
}

std::string ExtensionOf(const std::string& text)
{
    return SafeFileName(Path(DEFAULT, WithoutQuery(text)).ExtractFileExtension());
}

std::string UrlFileName(const std::string& url)
{
    return SafeFileName(Path(DEFAULT, WithoutQuery(url)).ExtractFileName());
}

// The URL decides even when its last segment has no extension; the source name only without a URL.
std::string AssetExtension(const MediaAsset& asset)
{
    if (!asset.GetOnlineAssetUrl().empty())
        return ExtensionOf(asset.GetOnlineAssetUrl());
    return ExtensionOf(asset.GetAssetSourceFilename());
}

std::string WithExtension(std::string name, const std::string& extension)
{
    // An empty extension adds no trailing dot.
    if (!extension.empty())
        name += "." + extension;
    return name;
}

// The stored video's name: its URL's file name alone is not unique across folders.
std::string LocalVideoName(const MediaAsset& asset)
{
    std::string name = GetMediaAssetStringId(asset);
    std::string fileName = UrlFileName(asset.GetOnlineAssetUrl());
    // Id string X and a URL ending in "/clip.mp4?t=5" give "X_clip.mp4".
    if (!fileName.empty())
        name += "_" + fileName;
    return name;
}

// directory/folder/name, or an empty path when the result would not stay below directory.
Path Place(const char* operation, const Path& directory, const char* folder, const std::string& name, bool onWorkerFS = false)
{
    if (name.empty())
        return Path(DEFAULT);
    Path path = Join(Join(directory, folder), name);
    if (!IsPathBelow(path, directory)) {
        LogWarn("AssetPathGenerator::%s: refused %s outside %s", operation, ToString(path), ToString(directory));
        return Path(DEFAULT);
    }
    // The swap comes after the check, because IsPathBelow compares base paths and a WORKERFS path
    // would not match a directory kept elsewhere.
    if (onWorkerFS)
        path.SetBasePath(WORKERFS);
    return path;
}

} // namespace

// A test on text alone that holds only for paths strictly below the directory. With root
// "data/app", "data/app/images/a.png" leaves "images/a.png" to be checked step by step, while
// "data/app" itself fails.
bool IsPathBelow(const Path& path, const Path& directory)
{
    if (path.GetBasePath() != directory.GetBasePath())
        return false;
    const std::string& text = path.GetString();
    const std::string& root = directory.GetString();
    std::size_t start = 0;
    if (!root.empty()) {
        if (text.compare(0, root.size(), root) != 0)
            return false;
        start = root.size();
        // Without this separator test, root "data/app" would also accept "data/apple/x".
        if (root.back() != '/') {
            if (text.size() <= start || text[start] != '/')
                return false;
            ++start;
        }
    }
    if (start >= text.size())
        return false;
    std::string_view rest(text.data() + start, text.size() - start);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view step = rest.substr(0, slash);
        // A ".." is refused even where it would end up inside, as in "a/../b". An empty step means
        // a leading or doubled slash; a single trailing slash passes, since the loop ends once
        // nothing is left.
        if (step.empty() || step == "." || step == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return true;
}

// Equal directories make GetSwfPath skip the symbol lookup.
AssetPathGenerator::AssetPathGenerator() : AssetPathGenerator(Path(APPDATA, ""), Path(APPDATA, ""), false) {}

AssetPathGenerator::AssetPathGenerator(Path baseDirectory, Path sharedDirectory)
    : AssetPathGenerator(std::move(baseDirectory), std::move(sharedDirectory), false)
{
}

AssetPathGenerator::AssetPathGenerator(Path baseDirectory, Path sharedDirectory, bool enableWorkerFS)
    : m_baseDirectory(std::move(baseDirectory))
    , m_sharedDirectory(std::move(sharedDirectory))
    , m_enableWorkerFS(enableWorkerFS)
{
}

std::string AssetPathGenerator::GetLocalFileName(const MediaAsset& asset) const
{
    return WithExtension(GetMediaAssetStringId(asset), AssetExtension(asset));
}

Path AssetPathGenerator::GetFontPath(const std::string& fontFileName) const
{
    return Place("GetFontPath", m_sharedDirectory, "fonts", SafeFileName(fontFileName));
}

Path AssetPathGenerator::GetSoundPath(const MediaAsset& asset, const std::string& mimeType) const
{
    std::string extension = AssetExtension(asset);
    // A listed MIME type overrides the extension found in the URL or source name, so "audio/mpeg"
    // is stored as ".mp3"; the match is exact, and other types keep what was found.
    for (const SoundExtension& sound : SOUND_EXTENSIONS) {
        if (mimeType == sound.mimeType)
            extension = sound.extension;
    }
    return Place("GetSoundPath", m_baseDirectory, "sounds", WithExtension(GetMediaAssetStringId(asset), extension));
}

Path AssetPathGenerator::GetImagePath(const MediaAsset& asset) const
{
    return Place("GetImagePath", m_baseDirectory, "images", GetLocalFileName(asset), m_enableWorkerFS);
}

Path AssetPathGenerator::GetLocalVideoPath(const MediaAsset& asset) const
{
    if (asset.GetOnlineAssetUrl().empty())
        return Path(DEFAULT);
    return Place("GetLocalVideoPath", m_baseDirectory, "videos", LocalVideoName(asset));
}

Path AssetPathGenerator::GetVideoThumbnailPath(const MediaAsset& asset, VideoType type) const
{
    std::string stem;
    switch (type) {
    case VideoType::YouTube:
    case VideoType::Vimeo:
        stem = SafeFileName(asset.GetOnlineAssetId());
        break;
    case VideoType::Local:
        if (!asset.GetOnlineAssetUrl().empty())
            stem = LocalVideoName(asset);
        break;
    case VideoType::Other:
        break;
    }
    // Tested before the prefix is added, since "thumb_.jpg" would no longer look empty to Place.
    if (stem.empty())
        return Path(DEFAULT);
    return Place("GetVideoThumbnailPath", m_baseDirectory, "videos", "thumb_" + stem + ".jpg");
}

Path AssetPathGenerator::GetSwfPath(const MediaAsset& asset) const
{
    // Symbols go to the shared directory only when it differs from the base one; otherwise they
    // are stored with the other swf files.
    if (m_sharedDirectory != m_baseDirectory && SwfSymbols::GetInstance().HasId(asset.GetOnlineAssetId()))
        return Place("GetSwfPath", m_sharedDirectory, "symbols", GetLocalFileName(asset), m_enableWorkerFS);
    return Place("GetSwfPath", m_baseDirectory, "swfs", GetLocalFileName(asset), m_enableWorkerFS);
}

Path AssetPathGenerator::GetPdfPath(const MediaAsset& asset, int32_t page) const
{
    return Place("GetPdfPath", m_baseDirectory, "swfs", GetPdfMediaAssetStringId(asset, page) + ".swf", m_enableWorkerFS);
}

} // namespace kevra::viewer
