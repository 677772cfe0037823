#pragma once

#include <platform/foundation/url.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// What the portable exporter reads of a document opened by the viewer core. The binding to
// the viewer core's document implements these.

enum QVAssetInfoType : long {
    QVAssetInfoTypeVideo = 1,
    // The still of an uploaded video.
    QVAssetInfoTypeVideoThumbnail = 2,
    QVAssetInfoTypeFont = 7,
};

// How asset URLs are rewritten before they are listed.
enum QVAssetURLPolicy : unsigned {
    QVAssetURLPolicyForceHTTPS = 1u << 0,
    QVAssetURLPolicyForceCDN = 1u << 1,
    QVAssetURLPolicyUseYouTubeThumbnailProxy = 1u << 2,
};

// One asset the viewer needs beside the document: where it expects the file below the
// document's folder, where it lives online, and its kind.
struct QVAssetInfo {
    std::string filePath;
    std::string url;
    long assetType = 0;

    bool operator==(const QVAssetInfo&) const = default;
    auto operator<=>(const QVAssetInfo&) const = default;
};

class QVKevraDocumentProtocol {
public:
    virtual ~QVKevraDocumentProtocol() = default;
    // The viewer cannot model the document (unknown elements, or unreadable).
    virtual bool hasUnknownElements() const = 0;
    virtual bool hasVoiceOver() const = 0;
    virtual bool hasBackgroundAudio() const = 0;
    virtual bool hasVideos() const = 0;
    virtual std::vector<QVAssetInfo> getAssetsInfoWithURLPolicy(unsigned policy) const = 0;
};

class QVKevraDocumentFactoryProtocol {
public:
    virtual ~QVKevraDocumentFactoryProtocol() = default;
    // None when the file cannot be opened.
    virtual std::shared_ptr<QVKevraDocumentProtocol> documentWithXMLPath(const std::filesystem::path& path) = 0;
};
