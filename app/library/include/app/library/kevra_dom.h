#pragma once

#include <app/library/kevra_dom_media_entity.h>

#include <platform/foundation/url.h>

#include <optional>
#include <string>
#include <vector>

// The summary of one parsed kevra document: its media, fonts, checksum and audio facts,
// and for the zooming edition the stub flag and the sync block.
class QVKevraDOM final {
public:
    const std::vector<std::string>& fontFileNames() const { return m_fontFileNames; }
    void setFontFileNames(std::vector<std::string> value) { m_fontFileNames = std::move(value); }
    // Media stored with the kevra (every kind but YouTube and Vimeo), in document order.
    const std::vector<QVKevraDOMMediaEntity>& containedMediaEntities() const { return m_containedMediaEntities; }
    void setContainedMediaEntities(std::vector<QVKevraDOMMediaEntity> value) { m_containedMediaEntities = std::move(value); }
    const std::vector<QVKevraDOMMediaEntity>& externalMediaEntities() const { return m_externalMediaEntities; }
    void setExternalMediaEntities(std::vector<QVKevraDOMMediaEntity> value) { m_externalMediaEntities = std::move(value); }
    const std::optional<std::string>& checksum() const { return m_checksum; }
    void setChecksum(std::optional<std::string> value) { m_checksum = std::move(value); }
    bool isStub() const { return m_isStub; }
    void setIsStub(bool value) { m_isStub = value; }
    bool hasBackgroundAudio() const { return m_hasBackgroundAudio; }
    void setHasBackgroundAudio(bool value) { m_hasBackgroundAudio = value; }
    bool hasVoiceOver() const { return m_hasVoiceOver; }
    void setHasVoiceOver(bool value) { m_hasVoiceOver = value; }
    const std::optional<std::string>& brioContentHash() const { return m_brioContentHash; }
    void setBrioContentHash(std::optional<std::string> value) { m_brioContentHash = std::move(value); }
    const std::optional<std::string>& syncedOID() const { return m_syncedOID; }
    void setSyncedOID(std::optional<std::string> value) { m_syncedOID = std::move(value); }
    const std::optional<std::string>& syncedTitle() const { return m_syncedTitle; }
    void setSyncedTitle(std::optional<std::string> value) { m_syncedTitle = std::move(value); }
    const std::optional<std::string>& syncedChecksum() const { return m_syncedChecksum; }
    void setSyncedChecksum(std::optional<std::string> value) { m_syncedChecksum = std::move(value); }

    // The contained entities, then the external ones.
    std::vector<QVKevraDOMMediaEntity> mediaEntities() const;
    // The distinct http(s) URLs a download can fetch, in no particular order; a converted
    // page adds its SWF's URL.
    std::vector<URL> mediaURLs() const;
    std::vector<std::string> mediaResourceIDs() const;
    std::vector<std::string> externalResourceIDs() const;
    std::vector<std::string> localResourceIDs() const;

    bool operator==(const QVKevraDOM& other) const = default;

private:
    std::vector<std::string> m_fontFileNames;
    std::vector<QVKevraDOMMediaEntity> m_containedMediaEntities;
    std::vector<QVKevraDOMMediaEntity> m_externalMediaEntities;
    std::optional<std::string> m_checksum;
    bool m_isStub = false;
    bool m_hasBackgroundAudio = false;
    bool m_hasVoiceOver = false;
    std::optional<std::string> m_brioContentHash;
    std::optional<std::string> m_syncedOID;
    std::optional<std::string> m_syncedTitle;
    std::optional<std::string> m_syncedChecksum;
};
