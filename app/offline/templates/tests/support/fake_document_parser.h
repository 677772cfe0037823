#pragma once

#include <app/library/kevra_dom.h>
#include <app/library/kevra_xml_parser.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

// The template documents' parser stands in here: each XML text the test names reads as the
// document given for it; any other text does not parse.
class FakeDocumentParser final : public QVKevraXMLParser {
public:
    void setDocument(const std::string& xml, QVKevraDOM dom)
    {
        std::lock_guard guard(m_lock);
        m_documents[xml] = std::move(dom);
    }
    std::optional<QVKevraDOM> domFromXMLString(std::string_view xmlString, Error* = nullptr) override
    {
        std::lock_guard guard(m_lock);
        auto it = m_documents.find(std::string(xmlString));
        if (it == m_documents.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<std::string> updateXMLWithMediaEntitiesReturningContentHash(std::string_view, const QVKevraDOMMediaEntityMap&, std::string*) override
    {
        return std::nullopt;
    }

    // A document with images at the URLs, YouTube videos of the ids and the fonts.
    static QVKevraDOM document(const std::vector<std::string>& imageURLs, const std::vector<std::string>& youTubeIDs,
        const std::vector<std::string>& fonts)
    {
        QVKevraDOM dom;
        std::vector<QVKevraDOMMediaEntity> contained, external;
        int n = 0;
        for (const auto& url : imageURLs) {
            auto number = std::to_string(++n);
            contained.emplace_back(QVKevraDOMMediaEntityTypeImage, "o" + number, "r" + number, url, std::nullopt);
        }
        for (const auto& id : youTubeIDs) {
            auto number = std::to_string(++n);
            external.emplace_back(QVKevraDOMMediaEntityTypeYouTube, "o" + number, id, std::nullopt, std::nullopt);
        }
        dom.setContainedMediaEntities(contained);
        dom.setExternalMediaEntities(external);
        dom.setFontFileNames(fonts);
        return dom;
    }

private:
    std::mutex m_lock;
    std::map<std::string, QVKevraDOM> m_documents;
};
