/*
 * Keeps a service's library in one SQLite database, guarded by a lock file so that a single
 * process works on a folder. open() takes the lock, then creates the schema, reads the stored
 * library, or moves an unusable database aside and starts an empty one. Afterwards each put or
 * remove opens a transaction if none is open, and its changes last only once commit() succeeds;
 * rollback() drops them. Prepared statements are cached per connection and shared by these
 * methods. A background thread with its own connection copies the write-ahead log into the
 * database, woken by a hook that runs after commits, and the destructor stops it before closing
 * anything.
 */
#include "library_database.h"

#include <json/reader.h>
#include <json/writer.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace testing::service {

namespace {

// Why a database on the folder cannot be taken as this service's library.
struct Unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// NULL becomes an empty string, so columns where the difference matters go through
// optionalColumn(). The text is fetched before its length because the fetch may convert the value,
// and the length then counts the converted bytes. Passing that length keeps text with a zero byte
// inside whole.
std::string column(sqlite3_stmt* statement, int index)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index))) : std::string();
}

// The type is asked before column() reads the value, since a conversion could change what SQLite
// reports for it. A stored empty text comes back as an empty string, not as nullopt.
std::optional<std::string> optionalColumn(sqlite3_stmt* statement, int index)
{
    if (sqlite3_column_type(statement, index) == SQLITE_NULL)
        return std::nullopt;
    return column(statement, index);
}

// Turns a failed bind into an exception. The message is taken from the connection that owns the
// statement, so the bind helpers need no access to the class.
void bound(sqlite3_stmt* statement, int result)
{
    if (result != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(statement)));
}

void bindValue(sqlite3_stmt* statement, int index, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text during the call. putSharing() depends on this:
    // it binds a temporary string that is gone before step() runs.
    bound(statement, sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

void bindValue(sqlite3_stmt* statement, int index, const std::optional<std::string>& text)
{
    if (text)
        bindValue(statement, index, *text);
    else
        bound(statement, sqlite3_bind_null(statement, index));
}

void bindValue(sqlite3_stmt* statement, int index, long long number) { bound(statement, sqlite3_bind_int64(statement, index, number)); }

// The empty indentation puts the whole value on one line, without the line breaks and tabs of the
// writer's default.
std::string compactJSON(const Json::Value& json)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, json);
}

// The first name of "library.db.damaged-<UTC time>[-<n>]" that is free, for the file and its
// write-ahead log and index beside it.
std::filesystem::path setAsideName(const std::filesystem::path& file)
{
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc {};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // The first try carries no number and the next one ends in "-2", so two databases set aside
    // within the same second get different names.
    for (int n = 1;; ++n) {
        auto name = file;
        name += ".damaged-" + std::string(stamp) + (n > 1 ? "-" + std::to_string(n) : "");
        auto wal = name;
        wal += "-wal";
        if (!std::filesystem::exists(name) && !std::filesystem::exists(wal))
            return name;
    }
}

// Run only by create(), so a database that already has a version keeps the tables it was made
// with. The keys decide what a later put replaces: sessions are distinct per kind and value,
// invitations per oid and email. In folder_kevras the key holds the position instead of the oid,
// which preserves the order. No table refers to another, so read() itself checks that each folder
// member has its folder.
const char* const kSchema = R"(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE kevras (oid TEXT PRIMARY KEY, title TEXT NOT NULL, owner_id INTEGER NOT NULL, privacy TEXT NOT NULL,
    copyright INTEGER NOT NULL, version INTEGER NOT NULL, schema_version TEXT NOT NULL, hash TEXT, modified_at TEXT,
    preview_url TEXT, creation_token TEXT) WITHOUT ROWID;
CREATE TABLE documents (oid TEXT PRIMARY KEY, revision INTEGER NOT NULL, envelope BLOB NOT NULL);
CREATE TABLE folders (uuid TEXT PRIMARY KEY, name TEXT NOT NULL, creator INTEGER NOT NULL, shared INTEGER NOT NULL,
    team_id INTEGER NOT NULL, created INTEGER NOT NULL);
CREATE TABLE folder_kevras (uuid TEXT NOT NULL, position INTEGER NOT NULL, oid TEXT NOT NULL, PRIMARY KEY (uuid, position));
CREATE TABLE sharing (oid TEXT PRIMARY KEY, information TEXT NOT NULL);
CREATE TABLE invitations (oid TEXT NOT NULL, email TEXT NOT NULL, sent INTEGER NOT NULL, PRIMARY KEY (oid, email));
CREATE TABLE sessions (value TEXT NOT NULL, kind TEXT NOT NULL, username TEXT NOT NULL, PRIMARY KEY (kind, value));
CREATE TABLE user_settings (name TEXT PRIMARY KEY, turned_on INTEGER NOT NULL);
)";

} // namespace

// Returns with opened.library filled only when a complete library was read. A new database leaves
// it unset, and so does one that was set aside, where opened.setAside tells the reason and the new
// path. A held lock or a file that cannot be opened throws instead, and nothing is moved.
LibraryDatabase::Opened LibraryDatabase::open(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::unique_ptr<LibraryDatabase> database(new LibraryDatabase);
    // Taken before anything on the folder is read or written: a second service must not set
    // aside, seed or write over the library of the first.
    const auto lockPath = folder / "lock";
    // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited copy would
    // hold the lock after the service itself had ended.
    database->m_lockFile = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (database->m_lockFile < 0)
        throw std::runtime_error("could not open " + lockPath.string() + ": " + std::strerror(errno));
    // LOCK_NB makes a held lock fail at once instead of waiting for the other service to stop.
    if (flock(database->m_lockFile, LOCK_EX | LOCK_NB) != 0) {
        char holder[32] = {};
        // One byte less than the buffer is read, so the zeroed array stays terminated. The text
        // only improves the message: "4711\n" is trimmed to "4711", and an empty file leaves the
        // process out.
        const auto got = pread(database->m_lockFile, holder, sizeof holder - 1, 0);
        std::string pid = got > 0 ? std::string(holder, static_cast<std::size_t>(got)) : "";
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
            pid.pop_back();
        throw FolderInUse("the data folder " + folder.string() + " is in use by another kevra-service"
            + (pid.empty() ? "" : " (process " + pid + ")")
            + "; stop that one first, or give this one a folder of its own (KEVRA_SERVICE_FOLDER)");
    }
    const auto pid = std::to_string(getpid()) + "\n";
    // Emptied first, or a shorter number would leave the tail of a longer one: "678\n" over
    // "12345\n" would read "678\n5\n". A failure is only reported, because the lock rests on the
    // open descriptor and not on this text.
    if (ftruncate(database->m_lockFile, 0) != 0 || pwrite(database->m_lockFile, pid.data(), pid.size(), 0) < 0)
        std::fprintf(stderr, "kevra-service: could not write %s: %s\n", lockPath.c_str(), std::strerror(errno));

    const auto file = fileIn(folder);
    Opened opened;
    // Used for the first attempt and again after a database was set aside. The descriptor that
    // creates the file is closed before SQLite opens it: closing any descriptor of a file drops
    // the POSIX locks the process has on it, SQLite's included.
    auto openFile = [&] {
        // Owner only, as the write-ahead log and index beside it then are: it holds the sessions.
        if (const int made = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); made >= 0)
            ::close(made);
        if (sqlite3_open_v2(file.c_str(), &database->m_database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a connection even when opening fails. It carries the
            // message and still has to be closed; it is null only when memory ran out.
            std::string why = database->m_database ? sqlite3_errmsg(database->m_database) : "out of memory";
            sqlite3_close(database->m_database);
            database->m_database = nullptr;
            throw std::runtime_error("could not open " + file.string() + ": " + why);
        }
        sqlite3_extended_result_codes(database->m_database, 1);
        // A change waits for a checkpoint of another connection of this process at most this long.
        sqlite3_busy_timeout(database->m_database, 5000);
    };
    // The cached statements belong to this connection, so they are finalized before it closes, and
    // the map is emptied so that statement() prepares new ones on the next connection.
    auto closeFile = [&] {
        for (auto& [sql, statement] : database->m_statements)
            sqlite3_finalize(statement);
        database->m_statements.clear();
        sqlite3_close(database->m_database);
        database->m_database = nullptr;
    };
    // Each commit goes to the write-ahead log before its answer; the log is synced to disk at
    // each checkpoint, so a killed service loses no commit and a stopped computer at most the
    // last few, never a part of one.
    auto configure = [&] {
        database->run("PRAGMA journal_mode = WAL");
        database->run("PRAGMA synchronous = NORMAL");
        database->run("PRAGMA foreign_keys = OFF");
    };
    // Outside the try on purpose of the result: a file that cannot be opened at all goes to the
    // caller as an error and is not renamed.
    openFile();
    try {
        try {
            // Opening does not yet read the file, so content that is no SQLite database first
            // shows up here, inside the try, and leads to setting it aside.
            configure();
            auto* version = database->statement("PRAGMA user_version");
            if (sqlite3_step(version) != SQLITE_ROW)
                throw Unreadable(sqlite3_errmsg(database->m_database));
            const auto schema = sqlite3_column_int64(version, 0);
            // The cached statement stopped on its row. Without the reset it would stay active and
            // keep its read transaction open.
            sqlite3_reset(version);
            if (schema > kSchemaVersion)
                throw Unreadable("its schema version " + std::to_string(schema) + " is newer than this program's ("
                    + std::to_string(kSchemaVersion) + ")");
            // SQLite reports 0 for a version never set. With no tables the file is new and gets
            // the schema; with tables it belongs to something else. create() commits tables and
            // version together, so a process killed halfway leaves an empty database that is
            // simply created again.
            if (schema == 0) {
                auto* tables = database->statement("SELECT count(*) FROM sqlite_schema");
                if (sqlite3_step(tables) != SQLITE_ROW)
                    throw Unreadable(sqlite3_errmsg(database->m_database));
                const auto count = sqlite3_column_int64(tables, 0);
                sqlite3_reset(tables);
                if (count != 0)
                    throw Unreadable("it holds no library of kevra-service");
                database->create();
                database->startCheckpoints(file);
                opened.database = std::move(database);
                return opened;
            }
            // The first row is "ok" for a sound database and otherwise describes a problem, so one
            // step is enough for the verdict.
            auto* check = database->statement("PRAGMA quick_check");
            const int checked = sqlite3_step(check);
            if (checked != SQLITE_ROW)
                throw Unreadable(sqlite3_errmsg(database->m_database));
            const auto verdict = column(check, 0);
            sqlite3_reset(check);
            if (verdict != "ok")
                throw Unreadable("it is damaged (" + verdict + ")");
            auto library = database->read();
            // Made, but killed before its first library was kept: it is made again.
            if (library.meta.count("library_dated"))
                opened.library = std::move(library);
        } catch (const Unreadable&) {
            throw;
        } catch (const std::exception& error) {
            // Errors from SQLite, from read() and from create() are turned into Unreadable, so
            // that the outer handler deals with them all in one way.
            throw Unreadable(error.what());
        }
    } catch (const Unreadable& unreadable) {
        // The connection goes before the renames, so that it does not keep working on files that
        // have moved.
        closeFile();
        const auto aside = setAsideName(file);
        // The log and index get the same new base name, because SQLite looks for them by the
        // database's name. A log left behind would lie beside the new database, and commits found
        // only in it would be lost to the old one.
        for (const char* suffix : { "", "-wal", "-shm" }) {
            auto from = file;
            from += suffix;
            auto to = aside;
            to += suffix;
            if (std::filesystem::exists(from))
                std::filesystem::rename(from, to);
        }
        opened.setAside = std::pair(std::string(unreadable.what()), aside);
        // This second attempt is outside the try: if the fresh database fails too, the error
        // reaches the caller and nothing more is renamed.
        openFile();
        configure();
        database->create();
    }
    database->startCheckpoints(file);
    opened.database = std::move(database);
    return opened;
}

// SQLite calls this on the committing thread with the number of pages now in the log. It only sets
// a flag and wakes the checkpoint thread, so the commit does not pay for the copying. Any result
// other than SQLITE_OK would be reported as an error of the commit.
int LibraryDatabase::walGrew(void* self, sqlite3*, const char*, int pages)
{
    // About 4 MB of log.
    if (pages >= 1000) {
        auto* database = static_cast<LibraryDatabase*>(self);
        std::lock_guard guard(database->m_checkpointLock);
        database->m_checkpointDue = true;
        database->m_checkpointWanted.notify_one();
    }
    return SQLITE_OK;
}

// Called once the schema is in place. The thread and the hook keep a plain pointer to this object,
// which stays valid when open() moves the unique_ptr, since the object itself does not move.
void LibraryDatabase::startCheckpoints(const std::filesystem::path& file)
{
    if (sqlite3_open_v2(file.c_str(), &m_checkpointer, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // Without it the commits checkpoint the log themselves, as SQLite does by default.
        sqlite3_close(m_checkpointer);
        m_checkpointer = nullptr;
        return;
    }
    sqlite3_busy_timeout(m_checkpointer, 5000);
    run("PRAGMA wal_autocheckpoint = 0");
    sqlite3_wal_hook(m_database, walGrew, this);
    m_checkpoints = std::thread([this] {
        std::unique_lock guard(m_checkpointLock);
        for (;;) {
            m_checkpointWanted.wait(guard, [&] { return m_checkpointDue || m_stopping; });
            // Stopping wins over a checkpoint that is still due; the closing of the last
            // connection takes care of that log.
            if (m_stopping)
                return;
            // Cleared before the copying starts, so that growth reported meanwhile sets it again
            // and causes another round. The lock is released for the copying, or walGrew() would
            // make a commit wait for it.
            m_checkpointDue = false;
            guard.unlock();
            // Passive: it copies what no reader needs and never holds up a commit.
            sqlite3_wal_checkpoint_v2(m_checkpointer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            guard.lock();
        }
    });
}

// The order matters: the thread ends before its connection closes, the statements are finalized
// before the main connection, which sqlite3_close() would otherwise refuse to close, and the lock
// goes last, so another service cannot enter while the log is still being written back. A
// transaction still open is rolled back by the close.
LibraryDatabase::~LibraryDatabase()
{
    if (m_checkpoints.joinable()) {
        {
            std::lock_guard guard(m_checkpointLock);
            m_stopping = true;
            m_checkpointWanted.notify_one();
        }
        m_checkpoints.join();
    }
    // Closed first, so the last connection's close checkpoints the whole log and removes it.
    sqlite3_close(m_checkpointer);
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    if (m_database)
        sqlite3_close(m_database);
    if (m_lockFile >= 0)
        ::close(m_lockFile);
}

// Runs every statement in the text, which create() needs for the whole schema; statement() would
// compile only the first. The message is copied before SQLite's buffer is freed.
void LibraryDatabase::run(const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_database, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string why = error ? error : sqlite3_errmsg(m_database);
        sqlite3_free(error);
        throw std::runtime_error(why);
    }
}

// The map owns the result, so callers must not finalize it. They must leave it reset, because the
// next call with the same SQL gets the same statement.
sqlite3_stmt* LibraryDatabase::statement(const char* sql)
{
    auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second;
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v3(m_database, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_database));
    m_statements.emplace(sql, prepared);
    return prepared;
}

// For statements whose rows are not wanted. It resets and clears the bindings before checking the
// result, so the cached statement is ready for reuse even after a failure, and no value from one
// call slips into the next.
void LibraryDatabase::step(sqlite3_stmt* statement)
{
    const int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (result != SQLITE_DONE && result != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(m_database));
}

// Uses its own BEGIN and COMMIT and leaves m_begun alone, so it must not run while a change is
// open: SQLite does not nest transactions.
void LibraryDatabase::create()
{
    run("BEGIN IMMEDIATE");
    try {
        run(kSchema);
        run("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        run("COMMIT");
    } catch (...) {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Any failure throws, and open() then sets the whole database aside instead of going on with part
// of a library.
KeptLibrary LibraryDatabase::read()
{
    KeptLibrary library;
    auto rows = [&](const char* sql, auto each) {
        auto* query = statement(sql);
        int result;
        while ((result = sqlite3_step(query)) == SQLITE_ROW)
            each(query);
        sqlite3_reset(query);
        // The loop ends on the first result that is no row, so this tells the end of the rows from
        // an error midway.
        if (result != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_database));
    };
    rows("SELECT key, value FROM meta", [&](sqlite3_stmt* row) { library.meta[column(row, 0)] = column(row, 1); });
    rows("SELECT oid, title, owner_id, privacy, copyright, version, schema_version, hash, modified_at, preview_url, creation_token"
         " FROM kevras ORDER BY oid",
        [&](sqlite3_stmt* row) {
            PresentationDesk::Kevra kevra;
            kevra.oid = column(row, 0);
            kevra.title = column(row, 1);
            kevra.ownerID = sqlite3_column_int64(row, 2);
            kevra.privacy = column(row, 3);
            kevra.copyright = sqlite3_column_int(row, 4);
            kevra.version = sqlite3_column_int(row, 5);
            kevra.schemaVersion = column(row, 6);
            kevra.hash = optionalColumn(row, 7);
            kevra.modifiedAt = optionalColumn(row, 8);
            kevra.previewURL = optionalColumn(row, 9);
            kevra.creationToken = optionalColumn(row, 10);
            library.kevras.push_back(std::move(kevra));
        });
    rows("SELECT oid, revision, envelope FROM documents ORDER BY oid", [&](sqlite3_stmt* row) {
        // SQLite returns null for a blob of length zero, so an empty envelope comes back as an
        // empty string.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, 2));
        library.documents.push_back({ column(row, 0), sqlite3_column_int(row, 1),
            bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(row, 2))) : std::string() });
    });
    // Finds a folder by uuid while the members are read. It holds positions in library.folders and
    // not pointers, which growth of the vector would invalidate.
    std::map<std::string, std::size_t> folderAt;
    rows("SELECT uuid, name, creator, shared, team_id, created FROM folders ORDER BY uuid", [&](sqlite3_stmt* row) {
        GroupDesk::Folder folder;
        folder.uuid = column(row, 0);
        folder.name = column(row, 1);
        folder.creator = sqlite3_column_int64(row, 2);
        folder.shared = sqlite3_column_int(row, 3) != 0;
        folder.teamID = sqlite3_column_int64(row, 4);
        folder.created = sqlite3_column_int64(row, 5);
        // Noted before the push: the size is then the index the folder will get, 0 for the first,
        // and the uuid has not yet been moved away.
        folderAt[folder.uuid] = library.folders.size();
        library.folders.push_back(std::move(folder));
    });
    // Ordering by position gives each folder its kevras back in the order putFolder() wrote them.
    rows("SELECT uuid, oid FROM folder_kevras ORDER BY uuid, position", [&](sqlite3_stmt* row) {
        auto found = folderAt.find(column(row, 0));
        if (found == folderAt.end())
            throw std::runtime_error("a folder's kevra names no folder");
        library.folders[found->second].kevras.push_back(column(row, 1));
    });
    rows("SELECT oid, information FROM sharing ORDER BY oid", [&](sqlite3_stmt* row) {
        Json::Value information;
        const auto text = column(row, 1);
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        if (!reader->parse(text.data(), text.data() + text.size(), &information, nullptr) || !information.isObject())
            throw std::runtime_error("a kevra's sharing information is no JSON object");
        library.sharing.emplace_back(column(row, 0), std::move(information));
    });
    rows("SELECT oid, email, sent FROM invitations", [&](sqlite3_stmt* row) {
        library.invitations.push_back({ column(row, 0), column(row, 1), static_cast<std::size_t>(sqlite3_column_int64(row, 2)) });
    });
    // Kind "auth" goes to one map and every other kind to the second.
    rows("SELECT kind, value, username FROM sessions", [&](sqlite3_stmt* row) {
        (column(row, 0) == "auth" ? library.sessions.auth : library.sessions.sessions)[column(row, 1)] = column(row, 2);
    });
    rows("SELECT name, turned_on FROM user_settings", [&](sqlite3_stmt* row) { library.flags[column(row, 0)] = sqlite3_column_int(row, 1) != 0; });
    return library;
}

// Called by every put and remove, so changes up to the next commit() form one transaction and
// later calls join it. IMMEDIATE takes the write lock here, so a busy database shows before
// anything is changed.
void LibraryDatabase::begin()
{
    if (m_begun)
        return;
    run("BEGIN IMMEDIATE");
    m_begun = true;
}

// Does nothing when nothing was changed. If COMMIT fails, all changes since begin() are dropped
// and the error is passed on, so the next change starts a new transaction.
void LibraryDatabase::commit()
{
    if (!m_begun)
        return;
    try {
        run("COMMIT");
    } catch (...) {
        rollback();
        throw;
    }
    m_begun = false;
}

void LibraryDatabase::rollback()
{
    if (!m_begun)
        return;
    // The result is ignored because SQLite may already have rolled back by itself after a serious
    // error; either way no transaction is left.
    sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
    m_begun = false;
}

void LibraryDatabase::putMeta(const std::string& key, const std::string& value)
{
    begin();
    auto* put = statement("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
    bindValue(put, 1, key);
    bindValue(put, 2, value);
    step(put);
}

// REPLACE removes the old row and inserts a new one, so all columns have to be given. An optional
// field without a value writes NULL and clears what was stored before.
void LibraryDatabase::putKevra(const PresentationDesk::Kevra& kevra)
{
    begin();
    auto* put = statement("INSERT OR REPLACE INTO kevras (oid, title, owner_id, privacy, copyright, version, schema_version, hash,"
                          " modified_at, preview_url, creation_token) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bindValue(put, 1, kevra.oid);
    bindValue(put, 2, kevra.title);
    bindValue(put, 3, kevra.ownerID);
    bindValue(put, 4, kevra.privacy);
    bindValue(put, 5, static_cast<long long>(kevra.copyright));
    bindValue(put, 6, static_cast<long long>(kevra.version));
    bindValue(put, 7, kevra.schemaVersion);
    bindValue(put, 8, kevra.hash);
    bindValue(put, 9, kevra.modifiedAt);
    bindValue(put, 10, kevra.previewURL);
    bindValue(put, 11, kevra.creationToken);
    step(put);
}

// Touches the kevras table alone; rows for the same oid in documents, sharing, invitations and
// folder_kevras stay. An unknown oid is no error.
void LibraryDatabase::removeKevra(const std::string& oid)
{
    begin();
    auto* remove = statement("DELETE FROM kevras WHERE oid = ?");
    bindValue(remove, 1, oid);
    step(remove);
}

void LibraryDatabase::putDocument(const std::string& oid, int revision, const std::string& envelope)
{
    begin();
    auto* put = statement("INSERT OR REPLACE INTO documents (oid, revision, envelope) VALUES (?, ?, ?)");
    bindValue(put, 1, oid);
    bindValue(put, 2, static_cast<long long>(revision));
    bound(put, sqlite3_bind_blob64(put, 3, envelope.data(), envelope.size(), SQLITE_TRANSIENT));
    step(put);
}

// Writes the folder anew instead of updating it. If three kevras became two, an update would leave
// the old row at position 2. removeFolder() also opens the transaction, so the removal and the
// inserts are committed together.
void LibraryDatabase::putFolder(const GroupDesk::Folder& folder)
{
    removeFolder(folder.uuid);
    auto* put = statement("INSERT INTO folders (uuid, name, creator, shared, team_id, created) VALUES (?, ?, ?, ?, ?, ?)");
    bindValue(put, 1, folder.uuid);
    bindValue(put, 2, folder.name);
    bindValue(put, 3, folder.creator);
    bindValue(put, 4, folder.shared ? 1LL : 0LL);
    bindValue(put, 5, folder.teamID);
    bindValue(put, 6, folder.created);
    step(put);
    auto* member = statement("INSERT INTO folder_kevras (uuid, position, oid) VALUES (?, ?, ?)");
    long long position = 0;
    for (const auto& oid : folder.kevras) {
        bindValue(member, 1, folder.uuid);
        bindValue(member, 2, position++);
        bindValue(member, 3, oid);
        step(member);
    }
}

void LibraryDatabase::removeFolder(const std::string& uuid)
{
    begin();
    auto* members = statement("DELETE FROM folder_kevras WHERE uuid = ?");
    bindValue(members, 1, uuid);
    step(members);
    auto* remove = statement("DELETE FROM folders WHERE uuid = ?");
    bindValue(remove, 1, uuid);
    step(remove);
}

// The information must be a JSON object, because read() rejects anything else when the database is
// next opened.
void LibraryDatabase::putSharing(const std::string& oid, const Json::Value& information)
{
    begin();
    auto* put = statement("INSERT OR REPLACE INTO sharing (oid, information) VALUES (?, ?)");
    bindValue(put, 1, oid);
    bindValue(put, 2, compactJSON(information));
    step(put);
}

// The number replaces the stored one and is not added to it: 2 followed by 3 leaves 3.
void LibraryDatabase::putInvitations(const std::string& oid, const std::string& email, std::size_t sent)
{
    begin();
    auto* put = statement("INSERT OR REPLACE INTO invitations (oid, email, sent) VALUES (?, ?, ?)");
    bindValue(put, 1, oid);
    bindValue(put, 2, email);
    bindValue(put, 3, static_cast<long long>(sent));
    step(put);
}

void LibraryDatabase::putSession(const std::string& kind, const std::string& value, const std::string& username)
{
    begin();
    auto* put = statement("INSERT OR REPLACE INTO sessions (value, kind, username) VALUES (?, ?, ?)");
    bindValue(put, 1, value);
    bindValue(put, 2, kind);
    bindValue(put, 3, username);
    step(put);
}

// Stored as 1 or 0; read() takes any number but 0 as on.
void LibraryDatabase::putFlag(const std::string& name, bool on)
{
    begin();
    auto* put = statement("INSERT OR REPLACE INTO user_settings (name, turned_on) VALUES (?, ?)");
    bindValue(put, 1, name);
    bindValue(put, 2, on ? 1LL : 0LL);
    step(put);
}

} // namespace testing::service
