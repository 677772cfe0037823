/*
 * Lists the media a kevra's document uses, as addresses to fetch and as resource ids. The
 * contained entities come before the external ones, and the lists keep that order.
 */
#include <app/library/kevra_dom.h>

#include <app/foundation/values/url_helpers.h>

#include <set>

namespace {

// The test is case-sensitive.
bool isFetchable(const std::string& text) { return text.starts_with("http://") || text.starts_with("https://"); }

std::vector<std::string> resourceIDs(const std::vector<QVKevraDOMMediaEntity>& entities, bool onlyLocal)
{
    std::vector<std::string> ids;
    for (const auto& entity : entities) {
        auto id = entity.resourceID();
        if (id && (!onlyLocal || entity.isLocalResource()))
            ids.push_back(*id);
    }
    return ids;
}

} // namespace

std::vector<QVKevraDOMMediaEntity> QVKevraDOM::mediaEntities() const
{
    std::vector<QVKevraDOMMediaEntity> all = m_containedMediaEntities;
    all.insert(all.end(), m_externalMediaEntities.begin(), m_externalMediaEntities.end());
    return all;
}

std::vector<URL> QVKevraDOM::mediaURLs() const
{
    std::set<std::string> seen;
    std::vector<URL> urls;
    auto add = [&](const std::string& text) {
        // Repeats are dropped by their exact text, before parsing, so a text that makes no URL is
        // tried once.
        if (!seen.insert(text).second)
            return;
        if (auto url = qv_url(text))
            urls.push_back(*url);
    };
    for (const auto& entity : mediaEntities()) {
        if (entity.isExternalResource())
            continue;
        // The local name stands in only for a missing address; an address that cannot be fetched
        // is skipped, not replaced.
        auto text = entity.resourceURLString() ? entity.resourceURLString() : entity.localName();
        if (!text || !isFetchable(*text))
            continue;
        add(*text);
        if (entity.kind() == QVKevraDOMMediaEntityTypeConvertedPage) {
            // The page's name is built from the resource address alone, so an entity found by its
            // local name adds no page.
            if (auto page = entity.convertedSWFURLString())
                add(*page);
        }
    }
    return urls;
}

std::vector<std::string> QVKevraDOM::mediaResourceIDs() const { return resourceIDs(mediaEntities(), false); }

std::vector<std::string> QVKevraDOM::externalResourceIDs() const { return resourceIDs(m_externalMediaEntities, false); }

std::vector<std::string> QVKevraDOM::localResourceIDs() const { return resourceIDs(mediaEntities(), true); }
