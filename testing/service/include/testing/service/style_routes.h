#pragma once

#include <testing/service/service_double.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace testing::service {

// The editor's style catalogue:
//   GET /api/styles/v2/?lang=xx         the style list of the language, 404 for none
//   GET /api/style/v2/?lang=xx&id=N     the CSS of one style, 404 for none
//   GET /styles/media/<name>            a logo file, 404 for none
class StyleShelf final {
public:
    void setList(const std::string& language, std::string json, int status = 200);
    void setCSS(const std::string& language, const std::string& id, std::string css, int status = 200);
    void setMedia(const std::string& name, std::string bytes);
    // The GETs so far of one style's CSS, and of one logo.
    int cssFetches(const std::string& language, const std::string& id) const;
    int mediaFetches(const std::string& name) const;

private:
    friend RouteTable styleRoutes(std::shared_ptr<StyleShelf> shelf);
    mutable std::mutex m_lock;
    std::map<std::string, std::pair<std::string, int>> m_lists; // language → body, status
    std::map<std::string, std::pair<std::string, int>> m_css;   // language + "/" + id → body, status
    std::map<std::string, std::string> m_media;
    std::map<std::string, int> m_fetches;
};
RouteTable styleRoutes(std::shared_ptr<StyleShelf> shelf);

} // namespace testing::service
