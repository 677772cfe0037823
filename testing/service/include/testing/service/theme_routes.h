#pragma once

#include <testing/service/service_double.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing::service {

// The user's themes and the meeting service's collaboration policy:
//   POST /api/themes/create/            a new theme "t<n>", its form body kept as sent
//                                       (the CSS in "theme_asset_content"): {"id": "t<n>"}
//   POST /api/themes/list/              {"themes": [{"id", "css": the form body}…]}
//   *    /theme/<id>/delete/            removes it: {"deleted": "<id>"}, 404 for an unknown one
//   POST /api/meeting/collab-policy/    {"policy": "open"}
// A canned answer, while set, answers every request of the family instead.
class ThemeDesk final {
public:
    std::map<std::string, std::string> themes() const;
    void setAnswer(std::optional<CannedAnswer> answer);

private:
    friend RouteTable themeRoutes(std::shared_ptr<ThemeDesk> desk);
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_themes; // id → form body as sent
    std::optional<CannedAnswer> m_answer;
    int m_created = 0;
};
RouteTable themeRoutes(std::shared_ptr<ThemeDesk> desk);

} // namespace testing::service
