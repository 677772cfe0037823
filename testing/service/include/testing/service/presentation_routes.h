#pragma once

#include <testing/service/service_double.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing::service {

// The presentation family: the user's kevras as the service keeps them, answered in its
// JSON ("oid", "title", "owner_id", "privacy", "public", "showcase_prohibited", "copyright",
// "current_version", "schema_version", "hash", "modified_at", "preview_urls", and "creation_token"
// for a kevra whose create carried one).
//   GET    /api/v4/presentation/           the list (an array)
//   GET    /api/v4/presentation/<id>/      one kevra, 404 when unknown
//   POST   /api/v4/presentation/create/    a new kevra "k<n>" from the JSON body, keeping its "creation_token";
//                                           a token a kevra carries already answers that kevra, making none
//                                           (unless tokens are set not to be once-only)
//   PUT    /api/v4/presentation/<id>/      the JSON body's "title"
//   DELETE /api/v4/presentation/<id>/      404 when unknown
//   POST   /api/desktop/hash/json/         form field "oid": {"hash": …}, or the "does not exist" answer
//   POST   /api/presentations/privacy/     form fields "id", "privacy", "copyright"
//   POST   /api/v4/presentation/           a JSON array of {"oid", "privacy"} (Brio privacy)
// A canned answer, while set, answers every request of the family instead.
class PresentationDesk final {
public:
    struct Kevra {
        std::string oid;
        std::string title = "Untitled";
        long long ownerID = 1;
        std::string privacy = "private";
        int copyright = 0;
        int version = 1;
        std::string schemaVersion = "0";
        std::optional<std::string> hash;
        // "modified_at" as the service writes it (its own zone, "yyyy-MM-ddTHH:mm:ss"); none: left out.
        std::optional<std::string> modifiedAt;
        // The preview image's address, listed as the overview and larger overview of
        // "preview_urls"; none: left out.
        std::optional<std::string> previewURL;
        std::optional<std::string> creationToken;
    };
    void put(Kevra kevra);
    std::optional<Kevra> kevra(const std::string& oid) const;
    std::vector<Kevra> kevras() const;
    void setAnswer(std::optional<CannedAnswer> answer);
    // The next `count` creates make their kevra and then lose the answer: the connection
    // drops after a part of it, as a cut line or a stopped client would leave it.
    void cutCreateAnswers(int count);
    // Whether a create's token is once-only (as it is unless set otherwise): a create whose token
    // a kevra carries already makes none. Without, every create makes a kevra and keeps its token,
    // as a service that lists the token back without deduping by it.
    void setCreationTokensOnceOnly(bool onceOnly);
    // Each request's target as it arrived, escapes and all.
    std::vector<std::string> targets() const;
    // How many kevras creates have made: the next is "k<count + 1>". A library kept from an
    // earlier run sets it, so no id is made twice.
    int createdCount() const;
    void setCreatedCount(int count);

private:
    friend RouteTable presentationRoutes(std::shared_ptr<PresentationDesk> desk);
    mutable std::mutex m_lock;
    std::map<std::string, Kevra> m_kevras;
    std::optional<CannedAnswer> m_answer;
    std::vector<std::string> m_targets;
    int m_created = 0;
    int m_cutCreates = 0;
    bool m_tokensOnceOnly = true;
};
RouteTable presentationRoutes(std::shared_ptr<PresentationDesk> desk);

} // namespace testing::service
