/*
 * Passes the viewer's questions about asset paths to the application's generator and filters what
 * comes back. An override first converts the viewer's asset, if it gets one, then calls the
 * matching generator method and hands the answer to Accept with its own name for the log. Accept
 * returns either the checked path or an empty one. The folder list it compares against is filled
 * in the constructor and stays unchanged afterwards.
 */
#include <kevra/bindings/asset_path_generator.h>

#include <kevra/foundation/log.h>

using kevra::Path;
using kevra::viewer::MediaAsset;

namespace {
bool IsAbsolute(const std::string& text)
{
    return !text.empty() && text[0] == '/';
}
} // namespace

QVMediaAsset QVMediaAssetFromMediaAsset(const MediaAsset& asset)
{
    // All four fields are set here, so an empty viewer field arrives as an empty string, not as an
    // absent value.
    QVMediaAsset converted;
    converted.setAssetSourceFilename(asset.GetAssetSourceFilename());
    converted.setOfflineAssetId(asset.GetOfflineAssetId());
    converted.setOnlineAssetId(asset.GetOnlineAssetId());
    converted.setOnlineAssetUrl(asset.GetOnlineAssetUrl());
    return converted;
}

QVAssetPathGeneratorImpl::QVAssetPathGeneratorImpl(std::shared_ptr<QVAssetPathGenerator> generator, std::vector<std::string> folders)
    : m_generator(std::move(generator))
{
    // Relative folders are dropped without a message; if no absolute one remains, Accept refuses
    // every non-empty answer.
    for (const std::string& folder : folders) {
        if (IsAbsolute(folder))
            m_folders.emplace_back(kevra::NONE, folder);
    }
}

Path QVAssetPathGeneratorImpl::Accept(const char* operation, const std::optional<std::string>& answer) const
{
    // Having no local file is a normal answer, so it returns before the warning below.
    if (!answer || answer->empty())
        return Path(kevra::DEFAULT);
    Path path(kevra::NONE, *answer);
    // The check reads the Path that is returned, not the raw text.
    if (IsAbsolute(path.GetString())) {
        for (const Path& folder : m_folders) {
            if (kevra::viewer::IsPathBelow(path, folder))
                return path;
        }
    }
    kevra::LogWarn("QVAssetPathGeneratorImpl::%s: refused %s outside the asset folders", operation, *answer);
    return Path(kevra::DEFAULT);
}

Path QVAssetPathGeneratorImpl::GetFontPath(const std::string& fontFileName) const
{
    return Accept("GetFontPath", m_generator->fontPathForFileName(fontFileName));
}

Path QVAssetPathGeneratorImpl::GetSoundPath(const MediaAsset& asset, const std::string&) const
{
    return Accept("GetSoundPath", m_generator->soundPathForMediaAsset(QVMediaAssetFromMediaAsset(asset)));
}

Path QVAssetPathGeneratorImpl::GetImagePath(const MediaAsset& asset) const
{
    return Accept("GetImagePath", m_generator->imagePathForMediaAsset(QVMediaAssetFromMediaAsset(asset)));
}

Path QVAssetPathGeneratorImpl::GetLocalVideoPath(const MediaAsset& asset) const
{
    return Accept("GetLocalVideoPath", m_generator->localVideoPathForMediaAsset(QVMediaAssetFromMediaAsset(asset)));
}

Path QVAssetPathGeneratorImpl::GetVideoThumbnailPath(const MediaAsset& asset, kevra::viewer::VideoType type) const
{
    // The enum crosses as its plain number.
    return Accept("GetVideoThumbnailPath", m_generator->videoThumbnailPathForMediaAssetType(QVMediaAssetFromMediaAsset(asset), static_cast<int64_t>(type)));
}

Path QVAssetPathGeneratorImpl::GetSwfPath(const MediaAsset& asset) const
{
    return Accept("GetSwfPath", m_generator->swfPathForMediaAsset(QVMediaAssetFromMediaAsset(asset)));
}

Path QVAssetPathGeneratorImpl::GetPdfPath(const MediaAsset& asset, int32_t page) const
{
    return Accept("GetPdfPath", m_generator->pdfPathForMediaAssetPageNumber(QVMediaAssetFromMediaAsset(asset), page));
}
