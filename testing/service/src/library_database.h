#pragma once

#include <testing/service/group_routes.h>
#include <testing/service/login_routes.h>
#include <testing/service/presentation_routes.h>

#include <json/value.h>

#include <filesystem>
#include <map>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace testing::service {

// Another service holds the data folder.
struct FolderInUse : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Everything the database holds, as read at the start.
struct KeptLibrary {
    struct Document {
        std::string oid;
        int revision = 0;
        std::string envelope;
    };
    struct Invitations {
        std::string oid;
        std::string email;
        std::size_t sent = 0;
    };
    std::map<std::string, std::string> meta;
    std::vector<PresentationDesk::Kevra> kevras;
    std::vector<Document> documents;
    std::vector<GroupDesk::Folder> folders;
    std::vector<std::pair<std::string, Json::Value>> sharing;
    std::vector<Invitations> invitations;
    LoginDesk::Sessions sessions;
    std::map<std::string, bool> flags;
};

// kevra-service's library in one SQLite database on its data folder ("library.db", WAL),
// opened by one service at a time (the folder's "lock", held while the database is open).
// Changes go in through `change()`: the caller holds `changes()` around the desk's change and
// its commit, so the database takes the changes in the order the desks made them.
class LibraryDatabase final {
public:
    static constexpr int kSchemaVersion = 1;

    struct Opened {
        std::unique_ptr<LibraryDatabase> database;
        // None: the database is new (no file, or one set aside) and the library is to be made.
        std::optional<KeptLibrary> library;
        // What became of a database that could not be read: its reason and the name it is kept under.
        std::optional<std::pair<std::string, std::filesystem::path>> setAside;
    };
    // Takes the folder's lock (FolderInUse when another process holds it), then opens its
    // database, setting a damaged one aside whole under a name of its own.
    static Opened open(const std::filesystem::path& folder);
    ~LibraryDatabase();

    static std::filesystem::path fileIn(const std::filesystem::path& folder) { return folder / "library.db"; }

    std::mutex& changes() { return m_changes; }

    // The writes of one change, committed together by commit(); nothing of them is kept
    // when the service stops before. Each begins the change when none is begun.
    void putMeta(const std::string& key, const std::string& value);
    void putKevra(const PresentationDesk::Kevra& kevra);
    void removeKevra(const std::string& oid);
    void putDocument(const std::string& oid, int revision, const std::string& envelope);
    void putFolder(const GroupDesk::Folder& folder);
    void removeFolder(const std::string& uuid);
    void putSharing(const std::string& oid, const Json::Value& information);
    void putInvitations(const std::string& oid, const std::string& email, std::size_t sent);
    void putSession(const std::string& kind, const std::string& value, const std::string& username);
    void putFlag(const std::string& name, bool on);
    // Commits the change begun (nothing when none is); throws when it cannot, and then the
    // change is rolled back.
    void commit();
    void rollback();

private:
    LibraryDatabase() = default;
    void begin();
    void run(const std::string& sql);
    sqlite3_stmt* statement(const char* sql);
    void step(sqlite3_stmt* statement);
    KeptLibrary read();
    void create();
    // Checkpoints the write-ahead log into the database on a connection and thread of their own,
    // once the log has grown: a commit, and so a change's answer, never waits for the disk's sync
    // a checkpoint ends with.
    void startCheckpoints(const std::filesystem::path& file);
    static int walGrew(void* self, sqlite3*, const char*, int pages);

    int m_lockFile = -1;
    sqlite3* m_database = nullptr;
    std::map<const char*, sqlite3_stmt*> m_statements;
    bool m_begun = false;
    std::mutex m_changes;
    sqlite3* m_checkpointer = nullptr;
    std::thread m_checkpoints;
    std::mutex m_checkpointLock;
    std::condition_variable m_checkpointWanted;
    bool m_checkpointDue = false;
    bool m_stopping = false;
};

} // namespace testing::service
