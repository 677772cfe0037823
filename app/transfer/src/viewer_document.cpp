/*
 * Adapts the bindings' Kevra document to the document protocol the transfer code uses. The factory
 * opens the XML file and hands the wrapper its parent folder, which the wrapper later uses to turn
 * absolute asset paths into paths relative to the document.
 */
#include <app/transfer/viewer_document.h>

#include <kevra/bindings/kevra_document.h>

QVViewerKevraDocument::QVViewerKevraDocument(std::shared_ptr<kevra::bindings::QVKevraDocument> document, std::filesystem::path xmlFolder)
    : m_document(std::move(document)), m_xmlFolder(std::move(xmlFolder).lexically_normal())
{
}

// A document that could only be read with errors counts as having unknown elements, so callers
// need one check for both.
bool QVViewerKevraDocument::hasUnknownElements() const { return m_document->hasUnknownElements() || m_document->hasReadError(); }

bool QVViewerKevraDocument::hasVoiceOver() const { return m_document->hasVoiceOver(); }

bool QVViewerKevraDocument::hasBackgroundAudio() const { return m_document->hasBackgroundAudio(); }

bool QVViewerKevraDocument::hasVideos() const { return m_document->hasVideos(); }

std::vector<QVAssetInfo> QVViewerKevraDocument::getAssetsInfoWithURLPolicy(unsigned policy) const
{
    // The viewer has no thumbnail proxy of its own; the exporter never asks for one.
    kevra::bindings::QVURLPolicy viewerPolicy { (policy & QVAssetURLPolicyForceHTTPS) != 0, (policy & QVAssetURLPolicyForceCDN) != 0 };
    std::vector<QVAssetInfo> infos;
    for (const kevra::bindings::QVAssetInfo& asset : m_document->getAssetsInfoWithURLPolicy(viewerPolicy)) {
        std::filesystem::path file = std::filesystem::path(asset.filePath()).lexically_normal();
        // Purely lexical, so the disk is not touched and symbolic links are not followed. With the
        // folder /p/doc, /p/doc/img/a.png becomes img/a.png, while /p/x.png gives ../x.png and
        // keeps its original form. The empty test must come first, because begin() of an empty
        // path cannot be dereferenced.
        std::filesystem::path relative = file.lexically_relative(m_xmlFolder);
        // A path that does not resolve below the folder stays as it is: the exporter refuses it.
        std::string filePath = relative.empty() || *relative.begin() == ".." ? asset.filePath() : relative.string();
        infos.push_back({ std::move(filePath), asset.url() ? asset.url()->absoluteString() : std::string(), static_cast<long>(asset.assetType()) });
    }
    return infos;
}

std::shared_ptr<QVKevraDocumentProtocol> QVKevraDocumentFactory::documentWithXMLPath(const std::filesystem::path& path)
{
    auto document = kevra::bindings::QVKevraDocumentFactory().Open(path.string());
    // A failed open is passed on as null, so callers must check before use.
    if (!document)
        return nullptr;
    return std::make_shared<QVViewerKevraDocument>(std::move(document), path.parent_path());
}
