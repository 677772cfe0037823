#pragma once

#include <testing/service/service_double.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testing::service {

// The group family: the user's team folders and the kevras each holds.
//   GET    /api/v1/group/?add_team_folder=1&limit=0   {"meta": {"total_count"}, "objects": [folder…]}
//   POST   /api/v1/group/                             a new folder "f<n>" named by the JSON body's "name"
//   PUT    /api/v1/group/<uuid>/                      the JSON body's "name"; the folder
//   DELETE /api/v1/group/<uuid>/                      404 when unknown
//   POST   /api/v1/group/<uuid>/kevras/<oid>/         adds the kevra
//   DELETE /api/v1/group/<uuid>/kevras/<oid>/         removes it
//   GET    /api/v2/group/<uuid>/kevras/?limit=0&format=json   the folder's kevras as a presentation list
// A folder is {"uuid", "name", "creator", "deleted", "is_shared", "mlgroupid", "created"}.
// A canned answer, while set, answers every request of the family instead; a folder named
// by `failContents` answers its contents with 500.
class GroupDesk final {
public:
    struct Folder {
        std::string uuid;
        std::string name;
        long long creator = 1;
        bool shared = false;
        long long teamID = 0;
        long long created = 1700000000;
        std::vector<std::string> kevras;
    };
    void put(Folder folder);
    void erase(const std::string& uuid);
    std::optional<Folder> folder(const std::string& uuid) const;
    void setAnswer(std::optional<CannedAnswer> answer);
    void failContents(const std::string& uuid);
    // Each request as "METHOD target", escapes and all.
    std::vector<std::string> requests() const;
    // How many folders creates have made: the next is "f<count + 1>".
    int createdCount() const;
    void setCreatedCount(int count);

private:
    friend RouteTable groupRoutes(std::shared_ptr<GroupDesk> desk);
    mutable std::mutex m_lock;
    std::map<std::string, Folder> m_folders;
    std::optional<CannedAnswer> m_answer;
    std::set<std::string> m_failingContents;
    std::vector<std::string> m_requests;
    int m_created = 0;
};
RouteTable groupRoutes(std::shared_ptr<GroupDesk> desk);

} // namespace testing::service
