#pragma once

#include <app/transfer/portable_document.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace kevra::bindings {
class QVKevraDocument;
}

// The viewer core's document as the portable exporter reads it.
class QVViewerKevraDocument final : public QVKevraDocumentProtocol {
public:
    QVViewerKevraDocument(std::shared_ptr<kevra::bindings::QVKevraDocument> document, std::filesystem::path xmlFolder);

    // A document the viewer could not read is one it cannot model either: exporting it would
    // package a kevra that shows nothing.
    bool hasUnknownElements() const override;
    bool hasVoiceOver() const override;
    bool hasBackgroundAudio() const override;
    bool hasVideos() const override;
    // File paths are relative to the XML's folder, where the exporter places the assets; a URL
    // the viewer could not parse lists as empty.
    std::vector<QVAssetInfo> getAssetsInfoWithURLPolicy(unsigned policy) const override;

private:
    std::shared_ptr<kevra::bindings::QVKevraDocument> m_document;
    std::filesystem::path m_xmlFolder;
};

class QVKevraDocumentFactory final : public QVKevraDocumentFactoryProtocol {
public:
    std::shared_ptr<QVKevraDocumentProtocol> documentWithXMLPath(const std::filesystem::path& path) override;
};
