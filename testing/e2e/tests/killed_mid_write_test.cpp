#include "walk_fixture.h"

#include <future>

#include <testing/e2e/service_listing.h>

#include <curl/curl.h>

#include <set>

namespace {

// Watches a folder and every folder made under it, and kills `pid` with SIGKILL as soon as a
// file that `trigger` accepts is created there: the kill lands while the program writes that
// file, which takes a flush to disk before it is renamed into place.
class KillAtFirstFile final {
public:
    KillAtFirstFile(fs::path root, fs::path skip, pid_t pid, std::function<bool(const fs::path&)> trigger)
        : m_root(std::move(root))
        , m_skip(std::move(skip))
        , m_pid(pid)
        , m_trigger(std::move(trigger))
        , m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            watchTree(m_root);
        m_thread = std::thread([this] { run(); });
    }
    ~KillAtFirstFile()
    {
        m_stop = true;
        m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    KillAtFirstFile(const KillAtFirstFile&) = delete;
    KillAtFirstFile& operator=(const KillAtFirstFile&) = delete;

    bool fired() const { return m_fired; }
    // The file whose creation set off the kill; read once fired() holds.
    const fs::path& file() const { return m_file; }

private:
    void watchTree(const fs::path& folder)
    {
        if (folder == m_skip)
            return;
        const int wd = inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        if (wd < 0)
            return;
        m_folders[wd] = folder;
        // What was made in the folder before the watch began counts as well.
        std::error_code error;
        for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
            seen(it->path(), it->is_directory(error));
    }

    void seen(const fs::path& path, bool folder)
    {
        if (folder) {
            watchTree(path);
        } else if (!m_fired && m_trigger(path)) {
            kill(m_pid, SIGKILL);
            m_file = path;
            m_fired = true;
        }
    }

    void run()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        while (!m_stop && m_fd >= 0) {
            pollfd wait { m_fd, POLLIN, 0 };
            if (poll(&wait, 1, 50) <= 0)
                continue;
            const ssize_t length = read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const auto folder = m_folders.find(event->wd);
                if (folder != m_folders.end() && event->len > 0)
                    seen(folder->second / event->name, (event->mask & IN_ISDIR) != 0);
            }
        }
    }

    const fs::path m_root, m_skip;
    const pid_t m_pid;
    const std::function<bool(const fs::path&)> m_trigger;
    const int m_fd;
    std::map<int, fs::path> m_folders;
    std::atomic<bool> m_stop = false, m_fired = false;
    fs::path m_file;
    std::thread m_thread;
};

// The storage's temporary file of an atomic write: ".<name>.XXXXXX" beside the file it replaces.
bool isTemporaryOf(const fs::path& path, const std::string& name)
{
    const std::string file = path.filename().string();
    const std::string prefix = "." + name + ".";
    return file.size() == prefix.size() + 6 && file.starts_with(prefix);
}

bool isTemporary(const fs::path& path) { return std::regex_match(path.filename().string(), std::regex(R"(\..+\.[A-Za-z0-9]{6})")); }

// The media a document names: the address of each of its resources.
std::vector<std::string> mediaAddresses(const std::string& xml)
{
    static const std::regex resource(R"(<resource>((?:(?!</resource>)[\s\S])*)</resource>)");
    static const std::regex address(R"(<url>([^<]+)</url>)");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), resource); it != std::sregex_iterator(); ++it) {
        const std::string inner = (*it)[1];
        std::smatch url;
        if (std::regex_search(inner, url, address))
            found.push_back(std::regex_replace(url[1].str(), std::regex("&amp;"), "&"));
    }
    return found;
}

// What the service answers at `path` (of its address), trusting its own certificate only;
// nothing unless it answers 200 with a body.
std::optional<std::string> servedBy(const std::string& service, const std::string& path, const fs::path& certificate)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return std::nullopt;
    std::string body;
    const std::string url = (service.ends_with('/') ? service.substr(0, service.size() - 1) : service) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, certificate.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* into) {
        static_cast<std::string*>(into)->append(data, size * count);
        return size * count;
    });
    long status = 0;
    const bool answered = curl_easy_perform(curl) == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
    curl_easy_cleanup(curl);
    if (!answered || status != 200 || body.empty())
        return std::nullopt;
    return body;
}

// The path of an address: what follows its host and port.
std::string pathOf(const std::string& url)
{
    const auto host = url.find("://");
    const auto path = url.find('/', host == std::string::npos ? 0 : host + 3);
    return path == std::string::npos ? "/" : url.substr(path);
}

// A stored document read whole: its root element opened and closed.
bool wholeDocument(const std::string& xml)
{
    const std::string close = "</zuikevra>";
    const auto end = xml.find_last_not_of(" \n\r\t");
    return xml.find("<zuikevra") != std::string::npos && end != std::string::npos && end + 1 >= close.size()
        && xml.compare(end + 1 - close.size(), close.size(), close) == 0;
}

// The application killed with SIGKILL while it writes a kevra it downloads from the service and
// while it saves an edited kevra, each time started again on the same home folder: every kevra
// is still listed, its document and media read back whole, and the edit saved before the kill
// is still there. Each kill is reported as a crash of the killed run, once; a quit with Ctrl+Q
// is none: started again after it, the user is still signed in and no report is added.
class KilledMidWrite : public Walk {
protected:
    // Each test's screens and logs apart: the two run side by side.
    KilledMidWrite()
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        m_output = kOutputs / "killed" / name;
    }
    fs::path runHome() const override { return m_home.path(); }

    fs::path library() const { return m_run->dataHome() / "com.kevra.Kevra"; }

    // Every kevra's document folder ("kevra", beside nothing else that holds a descriptor).
    std::vector<fs::path> documentFolders() const
    {
        std::vector<fs::path> folders;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(library(), error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->path().filename() == "descriptor.json" && it->path().parent_path().filename() == "kevra")
                folders.push_back(it->path().parent_path());
        return folders;
    }

    // The whole documents and their media files, by path, as they stand on disk.
    std::map<fs::path, std::string> wholeKevras() const
    {
        std::map<fs::path, std::string> files;
        for (const auto& folder : documentFolders()) {
            const std::string xml = readAll(folder / "content.xml");
            if (!wholeDocument(xml))
                continue;
            files[folder / "content.xml"] = xml;
            for (const auto& medium : mediaFiles(folder))
                files[medium] = readAll(medium);
        }
        return files;
    }

    // The media files of a document folder's repository, in its buckets ("repos/<2>/<name>"),
    // but for the temporary files of writes under way.
    static std::vector<fs::path> mediaFiles(const fs::path& folder)
    {
        std::vector<fs::path> files;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder / "repos", error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file(error) && !isTemporary(it->path()))
                files.push_back(it->path());
        return files;
    }

    // What a failure needs to be told apart: each storage folder with its files and the ids its
    // descriptor names, then the kevra jobs of both runs' structured logs.
    std::string libraryReport() const
    {
        std::string report = "\nstorage folders:";
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(library(), error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::error_code inner;
            if (it->path().parent_path().filename() != "content" || !it->is_directory(inner))
                continue;
            report += "\n  " + it->path().filename().string() + ":";
            for (auto file = fs::recursive_directory_iterator(it->path(), inner); !inner && file != fs::recursive_directory_iterator(); file.increment(inner))
                if (file->is_regular_file(inner))
                    report += " " + fs::relative(file->path(), it->path()).string() + "(" + std::to_string(file->file_size(inner)) + ")";
            Json::Value descriptor;
            if (Json::Reader().parse(readAll(it->path() / "kevra" / "descriptor.json"), descriptor))
                report += "\n    descriptor: local id " + descriptor.get("lid", "").asString() + ", oid " + descriptor.get("oid", "").asString()
                    + ", folder " + descriptor.get("dir", "").asString();
        }
        report += "\nkevra jobs:";
        error.clear();
        for (auto it = fs::recursive_directory_iterator(m_home.path() / ".local" / "state", error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (!it->path().filename().string().starts_with("structured"))
                continue;
            std::istringstream lines(readAll(it->path()));
            for (std::string line; std::getline(lines, line);) {
                Json::Value entry;
                if (line.find("kevra_local_id") == std::string::npos || !Json::Reader().parse(line, entry))
                    continue;
                report += "\n  " + entry.get("client_datetime", "").asString().substr(11, 12);
                for (const char* key : { "_action", "object", "status", "kevra_oid", "kevra_local_id", "jobtype", "type", "error", "error_code" })
                    if (entry.isMember(key))
                        report += std::string(" ") + key + "=" + entry[key].asString();
            }
        }
        return report;
    }

    // The crash reporter's folder in the run's cache: a run's "session.json" while it runs
    // (gone once it ended cleanly), and "report-<session>-crash.json" for each run the next
    // start found ended without finishing.
    fs::path crashReports() const { return m_home.path() / ".cache" / "com.kevra.Kevra" / "CrashReports"; }
    std::vector<std::string> crashReportNames() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (auto it = fs::directory_iterator(crashReports(), error); !error && it != fs::directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.starts_with("report-") && name.ends_with("-crash.json"))
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The session of the run the crash reporter last started; empty when none is open.
    std::string crashSession() const
    {
        Json::Value session;
        if (!Json::Reader().parse(readAll(crashReports() / "session.json"), session))
            return {};
        return session.get("identifier", "").asString();
    }
    // Waits until a run other than `previous` has opened its session: by then its start has
    // looked at how the run before ended and written any crash report of it.
    void awaitNewSession(const std::string& previous, const std::string& when)
    {
        ASSERT_TRUE(waitFor([&] { return !crashSession().empty() && crashSession() != previous; }, kStart))
            << "the crash reporter of the run " << when << " opened no session of its own";
    }
    // Started again after a kill: the kill is reported as a crash of the killed run, once.
    void expectTheKillReportedOnce(const std::string& killedSession, const std::string& name)
    {
        ASSERT_NO_FATAL_FAILURE(awaitNewSession(killedSession, "after " + name));
        const std::vector<std::string> expected { "report-" + killedSession + "-crash.json" };
        EXPECT_EQ(crashReportNames(), expected) << "after " << name;
    }

    // Quits with the quit item's key, Ctrl+Q, and waits for the run's end.
    void quitWithTheKeyboard()
    {
        const auto main = mainWindow();
        ASSERT_TRUE(main) << "no main window to quit from";
        m_x->focus(main->id);
        testing::e2e::pauseFor(300ms);
        m_x->press("q", { "ctrl" });
        ASSERT_TRUE(waitFor([&] { return !m_run->running(); }, kStart)) << "Ctrl+Q did not end the application";
        m_run->waitForEnd(0s);
    }

    // Waits for the kill and for the run's end, and says what the kill met.
    void awaitKill(const KillAtFirstFile& watch, const std::string& what)
    {
        ASSERT_TRUE(waitFor([&] { return watch.fired(); }, kStart)) << "the application wrote no file to kill it at during " << what;
        // run-app stops the service once the application is gone; the browser the application
        // started outlives it and goes with the rest of the run.
        EXPECT_TRUE(waitFor([&] { return !m_run->running(); }, kAnswer)) << "run-app still runs after its application was killed";
        m_run->waitForEnd(0s);
        const bool left = fs::exists(watch.file());
        std::printf("[ killed ] during %s, at %s; %s\n", what.c_str(), fs::relative(watch.file(), m_home.path()).c_str(),
            left ? "its temporary file was left behind: the kill landed inside the write" : "the write was over before the kill");
        std::fflush(stdout);
    }

    // The program started again on the same home: signed in still, or signed in again, with
    // `listed` kevras on its dashboard.
    // `started` is a run already started (beside the one before it), taken as the new run.
    void startAgain(const std::string& name, std::vector<Rect>& cards, bool signedInStill = false, std::size_t listed = 3,
        std::unique_ptr<ProgramRun> started = nullptr)
    {
        m_run.reset();
        m_x = std::make_unique<XSession>(m_display.Name());
        m_run = started ? std::move(started)
                        : std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / ("run-" + name + ".log"), m_home.path());
        ASSERT_TRUE(m_run->started()) << m_run->failure();
        bool login = false;
        ASSERT_TRUE(waitFor([&] { return mainWindow().has_value(); }, kStart)) << "after " << name << " no window titled \"Kevra\" appeared";
        // The window settles into what it shows first (a blank window has no fields yet).
        pauseUntilStill();
        ASSERT_TRUE(waitFor(
            [&] {
                login = loginFields().size() == 2;
                if (login)
                    return true;
                // Signed in still: the terms sheet of a start that has not answered it covers the list.
                m_x->press("Escape");
                return drawnCards().size() == listed;
            },
            kStart))
            << "after " << name << " the program showed neither the login window nor the dashboard";
        if (login) {
            ASSERT_FALSE(signedInStill) << "after " << name << " the program asked to sign in again";
            // The killed program's window had the keyboard; with no window manager to hand it
            // on, the new window takes it as a user's first click would give it.
            if (const auto main = mainWindow())
                m_x->focus(main->id);
            ASSERT_NO_FATAL_FAILURE(signIn());
            ASSERT_TRUE(waitFor([&] { return !loginFields().empty() ? false : screenChangedFrom(m_loginScreen); }, kStart))
                << "the login window stayed after signing in";
        }
        pauseUntilStill();
        m_x->press("Escape"); // a terms sheet, if one shows again
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == listed; }, kStart))
            << "after " << name << " the dashboard lists " << cards.size() << " kevras, not " << listed;
    }

    // What was whole before the kill is there, byte for byte, and every listed kevra's document
    // and media read back whole once the program has caught up.
    void expectNothingLost(const std::map<fs::path, std::string>& before, const std::string& name)
    {
        for (const auto& [path, bytes] : before) {
            const std::string now = readAll(path);
            if (path.filename() == "content.xml")
                EXPECT_TRUE(wholeDocument(now)) << "after " << name << " the document " << path << " no longer reads whole";
            else
                EXPECT_EQ(now, bytes) << "after " << name << " the medium " << path << " changed or went";
        }
        std::vector<fs::path> broken;
        const bool whole = waitFor(
            [&] {
                broken.clear();
                const auto folders = documentFolders();
                for (const auto& folder : folders) {
                    const std::string xml = readAll(folder / "content.xml");
                    if (!wholeDocument(xml))
                        broken.push_back(folder / "content.xml");
                    else if (mediaFiles(folder).size() < mediaAddresses(xml).size())
                        broken.push_back(folder / "repos");
                }
                return folders.size() == 3 && broken.empty();
            },
            kStart);
        std::string list;
        for (const auto& path : broken)
            list += "\n  " + path.string();
        EXPECT_TRUE(whole) << "after " << name << " the library holds " << documentFolders().size() << " kevras; not whole:" << list
                           << (whole ? std::string() : libraryReport());
        ASSERT_NO_FATAL_FAILURE(expectTheServicesMedia(name));
    }

    // Every medium a listed kevra's document names is in its repository as the service serves
    // it, byte for byte, and the repository holds no other: a medium the kill cut short and
    // the program wrote again counts only when it is the original.
    void expectTheServicesMedia(const std::string& name)
    {
        const fs::path certificate = m_run->serviceFolder() / "certificate.pem";
        std::size_t compared = 0;
        for (const auto& folder : documentFolders()) {
            const auto addresses = mediaAddresses(readAll(folder / "content.xml"));
            EXPECT_FALSE(addresses.empty()) << "the document in " << folder << " names no medium: every demo kevra has a picture";
            std::set<std::string> originals;
            for (const auto& address : addresses) {
                // Asked of the service of this run, wherever the document's address points.
                const auto original = servedBy(m_run->serviceURL(), pathOf(address), certificate);
                ASSERT_TRUE(original) << "the service does not serve " << pathOf(address) << ", which " << folder << " names";
                originals.insert(*original);
            }
            for (const auto& medium : mediaFiles(folder)) {
                ++compared;
                EXPECT_TRUE(originals.count(readAll(medium))) << "after " << name << " the medium " << medium << " ("
                                                               << fs::file_size(medium) << " bytes) is not what the service serves for "
                                                               << folder << "'s document";
            }
            for (const auto& original : originals)
                EXPECT_TRUE(folderHoldsBytes(folder / "repos", original))
                    << "after " << name << " the repository of " << folder << " lacks a medium its document names";
        }
        std::printf("[ killed ] after %s, %zu media compared with the service's\n", name.c_str(), compared);
        std::fflush(stdout);
    }

    std::optional<TopWindow> editorWindow() const
    {
        return windowWhere([](const TopWindow& w) { return !w.title.empty() && !isMainWindowTitle(w.title); });
    }

    // Opens the first card's kevra, types `words` into its page and closes its window; `beforeTyping`
    // runs once the page shows.
    void editFirstKevra(const std::vector<Rect>& cards, const std::string& words, const std::function<void()>& beforeTyping)
    {
        ASSERT_FALSE(cards.empty());
        const auto first = shown(cards[0]);
        ASSERT_TRUE(first);
        const Rect thumbnail = thumbnailOf(*first);
        m_x->doubleClick(thumbnail.x + 60, thumbnail.y + 40);
        std::optional<TopWindow> editor;
        ASSERT_TRUE(waitFor([&] { return (editor = editorWindow()).has_value(); }, kStart)) << "double-clicking the card opened no window";
        const Rect page = editor->frame;
        ASSERT_TRUE(waitFor([&] { return showsEditorPage(page); }, kStart)) << "the editor window shows no editor page";
        pauseUntilStill(page);
        const Picture loaded = m_x->shot(page);
        beforeTyping();
        m_x->click(page.midX(), page.y + page.height * 2 / 3);
        m_x->type(words);
        ASSERT_TRUE(waitFor([&] { return m_x->shot(page).differingShare(loaded, page) > 0.0005; }, kAnswer))
            << "typing into the editor page changed nothing on it";
        pauseUntilStill(page);
        if (const auto shownNow = editorWindow())
            m_x->close(shownNow->id);
    }

    // "New kevra" (the blue button amid the toolbar), its editor window closed without an edit:
    // the new kevra is stored while its window shows and gone once it has closed.
    void makeANewKevraAndCloseItUnsaved()
    {
        const Rect area = mainArea();
        const auto field = searchField();
        ASSERT_TRUE(field) << "no toolbar";
        const auto storedBefore = storedDescriptors().size();
        const Rect band { area.x, field->y - 10, area.width, field->height + 20 };
        const auto buttons = m_x->shot(band).blobsOf(band, Colour::fromRGB(0x3181FF), 40, 12);
        ASSERT_FALSE(buttons.empty()) << "no blue \"New kevra\" button in the toolbar";
        m_x->click(buttons.front().midX(), buttons.front().midY());
        std::optional<TopWindow> editor;
        ASSERT_TRUE(waitFor([&] { return (editor = editorWindow()).has_value(); }, kStart)) << "\"New kevra\" opened no editor window";
        EXPECT_TRUE(waitFor([&] { return storedDescriptors().size() == storedBefore + 1; }, kAnswer)) << "the new kevra was not stored";
        const Rect page = editor->frame;
        EXPECT_TRUE(waitFor([&] { return showsEditorPage(page); }, kAnswer)) << "the new kevra's window shows no editor page";
        m_x->close(editor->id);
        ASSERT_TRUE(waitFor([&] { return !editorWindow().has_value(); }, kAnswer)) << "the new kevra's window did not close";
        EXPECT_TRUE(waitFor([&] { return storedDescriptors().size() == storedBefore; }, kAnswer))
            << storedDescriptors().size() << " kevras are stored, not the " << storedBefore << " before the unsaved new kevra";
    }

    // The document that holds `text`, if any.
    std::optional<fs::path> documentHolding(const std::string& text) const
    {
        for (const auto& folder : documentFolders())
            if (readAll(folder / "content.xml").find(text) != std::string::npos)
                return folder / "content.xml";
        return std::nullopt;
    }

    testing::support::TempDir m_home;
};

TEST_P(KilledMidWrite, DuringADownloadLosesNothing)
{
    std::vector<Rect> cards;
    step("killed while it downloads the demo kevras after sign-in; started again, nothing is lost", [&] {
        ASSERT_TRUE(waitFor([&] { return mainWindow().has_value() && loginFields().size() == 2; }, kStart)) << "no login window";
        const pid_t pid = applicationProcess();
        ASSERT_NE(pid, 0) << "no process \"kevra\" of this run";
        // The first document or medium written to the library: the download is under way.
        KillAtFirstFile watch(m_run->dataHome(), m_run->serviceFolder(), pid, [](const fs::path& path) {
            return isTemporaryOf(path, "content.xml") || (isTemporary(path) && path.parent_path().filename() == "repos");
        });
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_NO_FATAL_FAILURE(awaitKill(watch, "the download"));
        // What the kill left: a document is there whole or not yet there, never cut short.
        for (const auto& folder : documentFolders()) {
            const std::string xml = readAll(folder / "content.xml");
            EXPECT_TRUE(xml.empty() || wholeDocument(xml)) << "the kill during the download left " << (folder / "content.xml") << " cut short";
        }
        const auto before = wholeKevras();
        std::printf("[ killed ] %zu kevras stored, %zu files of them whole\n", documentFolders().size(), before.size());
        std::fflush(stdout);
        const std::string killed = crashSession();
        ASSERT_NO_FATAL_FAILURE(startAgain("the kill during the download", cards));
        expectNothingLost(before, "the kill during the download");
        expectTheKillReportedOnce(killed, "the kill during the download");
    });

    step("quit with Ctrl+Q and make run at that moment: it waits for the quit, starts with its own service, still signed in, and no crash is reported", [&] {
        const auto reportsBefore = crashReportNames();
        const std::string quit = crashSession();
        const auto main = mainWindow();
        ASSERT_TRUE(main) << "no main window to quit from";
        const pid_t quitting = applicationProcess();
        ASSERT_NE(quitting, 0);
        const fs::path socket = m_run->dataHome() / "com.kevra.Kevra" / "kevra.socket";
        m_x->focus(main->id);
        testing::e2e::pauseFor(300ms);
        m_x->press("q", { "ctrl" });
        // The quit is decided once the program takes no more starts (its socket gone); it holds
        // its lock until it ends. Held still there, it is quitting while run-app starts.
        ASSERT_TRUE(waitFor([&] { return !fs::exists(socket); }, kStart)) << "the quitting program still takes starts";
        ::kill(quitting, SIGSTOP);
        auto next = std::async(std::launch::async,
            [&] { return std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / "run-started-during-the-quit.log", m_home.path()); });
        testing::e2e::pauseFor(2s);
        ::kill(quitting, SIGCONT);
        auto started = next.get();
        EXPECT_TRUE(waitFor([&] { return !m_run->running(); }, kStart)) << "Ctrl+Q did not end the application";
        m_run->waitForEnd(0s);
        EXPECT_TRUE(crashSession().empty()) << "the quit left its run's session open: the next start takes it for a crash";
        ASSERT_TRUE(started->started()) << "the start made during the quit did not start its service: " << started->failure();
        const std::string service = started->serviceURL();
        ASSERT_NO_FATAL_FAILURE(startAgain("the quit", cards, true, 3, std::move(started)));
        // The program runs against the service that run started, not alone.
        const pid_t now = applicationProcess();
        ASSERT_NE(now, 0);
        const std::string environment = readAll(fs::path("/proc") / std::to_string(now) / "environ");
        EXPECT_NE(environment.find("KEVRA_KEVRA_COM_HOST=" + service + std::string(1, '\0')), std::string::npos)
            << "the program started during the quit runs without its service";
        ASSERT_NO_FATAL_FAILURE(awaitNewSession(quit, "after the quit"));
        EXPECT_EQ(crashReportNames(), reportsBefore) << "the quit was reported as a crash";
    });
}

TEST_P(KilledMidWrite, DuringASaveKeepsTheEditSavedBefore)
{
    std::vector<Rect> cards;
    step("sign in with the demo account", [&] {
        ASSERT_NO_FATAL_FAILURE(signInPastTheTerms());
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kStart)) << "no dashboard with the demo account's 3 kevras";
    });
    if (cards.empty())
        return;

    const std::string kept = " Kept across a kill";
    std::optional<fs::path> edited;
    step("edit a kevra and close it; its document is saved", [&] {
        ASSERT_NO_FATAL_FAILURE(editFirstKevra(cards, kept, [] {}));
        ASSERT_TRUE(waitFor([&] { return (edited = documentHolding(kept.substr(1))).has_value(); }, kStart))
            << "no stored document holds the words typed before the close";
        ASSERT_TRUE(waitFor([&] { return !editorWindow().has_value(); }, kStart)) << "the editor window did not close";
        pauseUntilStill();
        cards = drawnCards();
    });
    if (!edited)
        return;

    step("killed while it saves the same kevra edited again; started again, the saved edit is there", [&] {
        const pid_t pid = applicationProcess();
        ASSERT_NE(pid, 0) << "no process \"kevra\" of this run";
        const auto before = wholeKevras();
        std::unique_ptr<KillAtFirstFile> watch;
        ASSERT_NO_FATAL_FAILURE(editFirstKevra(cards, " Cut short by a kill", [&] {
            watch = std::make_unique<KillAtFirstFile>(m_run->dataHome(), m_run->serviceFolder(), pid,
                [&](const fs::path& path) { return path.parent_path() == edited->parent_path() && isTemporaryOf(path, "content.xml"); });
        }));
        ASSERT_TRUE(watch);
        ASSERT_NO_FATAL_FAILURE(awaitKill(*watch, "the save"));
        const std::string afterKill = readAll(*edited);
        EXPECT_TRUE(wholeDocument(afterKill)) << "the kill during the save left " << *edited << " not whole";
        EXPECT_NE(afterKill.find(kept.substr(1)), std::string::npos) << "the kill during the save lost the edit saved before it";
        std::printf("[ killed ] the document holds %s\n",
            afterKill.find("Cut short by a kill") != std::string::npos ? "the new edit (its save was through)" : "the edit saved before");
        std::fflush(stdout);
        const std::string killed = crashSession();
        ASSERT_NO_FATAL_FAILURE(startAgain("the kill during the save", cards));
        expectNothingLost(before, "the kill during the save");
        expectTheKillReportedOnce(killed, "the kill during the save");
        EXPECT_NE(readAll(*edited).find(kept.substr(1)), std::string::npos) << "started again, the document lost the edit saved before the kill";
    });
}

// Deletes made while kevra-service does not answer (stopped with SIGSTOP) are on disk before
// their requests leave, the second confirmed while the first still waits: the program killed
// while they wait, and the service never acting on them, the next start sends both, and
// neither kevra comes back.
TEST_P(KilledMidWrite, WhileTwoDeletesWaitOnThePausedServiceSendsBothAtTheNextStart)
{
    std::vector<Rect> cards;
    step("sign in with the demo account", [&] {
        ASSERT_NO_FATAL_FAILURE(signInPastTheTerms());
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kStart)) << "no dashboard with the demo account's 3 kevras";
        ASSERT_EQ(serviceKevraCount(), 3u);
    });
    if (cards.empty())
        return;

    step("delete two kevras while the service is paused, then killed; started again, the service has both deletes", [&] {
        const pid_t pid = applicationProcess();
        ASSERT_NE(pid, 0) << "no process \"kevra\" of this run";
        const auto service = servicePid(m_run->serviceFolder());
        ASSERT_TRUE(service) << "kevra-service is not running";
        const auto storedBefore = storedDescriptors().size();
        ASSERT_EQ(::kill(*service, SIGSTOP), 0);
        const auto last = shown(cards.back());
        ASSERT_TRUE(last);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*last, "Delete…"));
        ASSERT_TRUE(waitFor([&] { return screenChangedFrom(m_afterMenu, 0.01); }, kAnswer)) << "no confirmation appeared";
        pauseUntilStill();
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return drawnCards().size() == 2 && storedDescriptors().size() == storedBefore - 1; }, kAnswer))
            << "the delete did not take the kevra off the dashboard and the disk";
        // A second, of another card, confirmed while the first still waits on the service.
        const auto remaining = drawnCards();
        ASSERT_EQ(remaining.size(), 2u);
        const auto next = shown(remaining.back());
        ASSERT_TRUE(next);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*next, "Delete…"));
        ASSERT_TRUE(waitFor([&] { return screenChangedFrom(m_afterMenu, 0.01); }, kAnswer)) << "no confirmation appeared for the second delete";
        pauseUntilStill();
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return drawnCards().size() == 1 && storedDescriptors().size() == storedBefore - 2; }, kAnswer))
            << "the second delete, confirmed while the first waited on the service, did not take its kevra off";
        // A new kevra made meanwhile and closed unsaved leaves nothing behind, as it does with no
        // delete waiting: not counted, not stored.
        ASSERT_NO_FATAL_FAILURE(makeANewKevraAndCloseItUnsaved());
        EXPECT_EQ(storedDescriptors().size(), storedBefore - 2) << "the unsaved new kevra stayed stored";
        pauseUntilStill();
        EXPECT_EQ(drawnCards().size(), 1u);
        // The requests have left for the service, which holds them unanswered.
        testing::e2e::pauseFor(2s);
        // The program first, then the service, which never resumes: it acts on nothing the
        // killed program sent.
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_EQ(::kill(*service, SIGKILL), 0);
        m_run->waitForEnd(5s);

        // The service starts again with the demo account's 3 kevras: it never had the deletes.
        ASSERT_NO_FATAL_FAILURE(startAgain("the kill with two deletes waiting", cards, false, 1));
        std::optional<std::vector<std::string>> listed;
        auto serviceLists = [&] {
            listed = testing::e2e::listedKevras(
                m_run->serviceURL(), m_run->serviceFolder() / "certificate.pem", m_run->demoUsername(), m_run->demoPassword());
            return listed && listed->size() == 1;
        };
        EXPECT_TRUE(waitFor(serviceLists, kAnswer)) << "started again, the program did not send both deletes: the service lists "
                                                    << (listed ? std::to_string(listed->size()) : std::string("nothing"));
        pauseUntilStill();
        EXPECT_EQ(drawnCards().size(), 1u) << "a deleted kevra came back";
    });
}

INSTANTIATE_TEST_SUITE_P(, KilledMidWrite, ::testing::Values(false), [](const ::testing::TestParamInfo<bool>&) { return "BareServer"; });

} // namespace
