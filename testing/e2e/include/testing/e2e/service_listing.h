#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace testing::e2e {

// The oids of the kevras the service lists for an account, read as the application reads them:
// signed in over HTTPS (trusting the service's certificate), then its REST list of the account's
// kevras. Unlike the service's data folder, which keeps a deleted kevra's folder, it leaves out
// what was deleted. Nothing when the service cannot be reached or does not answer with a list.
std::optional<std::vector<std::string>> listedKevras(const std::string& serviceURL, const std::filesystem::path& certificate,
    const std::string& username, const std::string& password);

// The body of the service's answer to a GET of `path` for an account, signed in as
// listedKevras is; nothing when the service cannot be reached or does not answer 200.
std::optional<std::string> serviceAnswer(const std::string& serviceURL, const std::filesystem::path& certificate, const std::string& username,
    const std::string& password, const std::string& path);

// The same list with each kevra's title and stored revision ("current_version"), in its order.
struct ListedKevra {
    std::string oid;
    std::string title;
    int revision = 0;
    bool operator==(const ListedKevra&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const ListedKevra& kevra)
{
    return out << kevra.oid << " \"" << kevra.title << "\" at revision " << kevra.revision;
}
std::optional<std::vector<ListedKevra>> listedKevraRecords(const std::string& serviceURL, const std::filesystem::path& certificate,
    const std::string& username, const std::string& password);

} // namespace testing::e2e
