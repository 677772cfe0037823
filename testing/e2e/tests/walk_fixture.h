#pragma once

// The walk's fixture: the real program on a display of the test's own, and what a user
// sees and does there. Every end-to-end program of this folder builds on it.
#include <testing/e2e/card_grid.h>
#include <testing/e2e/program_run.h>
#include <testing/e2e/x_session.h>
#include <testing/support/virtual_display.h>
#include <testing/support/window_manager.h>

#include <gtest/gtest.h>
#include <json/json.h>
#include <zip.h>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::e2e::Colour;
using testing::e2e::Picture;
using testing::e2e::ProgramRun;
using testing::e2e::Rect;
using testing::e2e::TopWindow;
using testing::e2e::waitFor;
using testing::e2e::XSession;

// Generous, for a machine busy with the rest of the suite, and bounded.
constexpr auto kStart = 90s;
constexpr auto kAnswer = 30s;
// An upload the close of an editor window starts: well within the list's own refresh (every five
// minutes), so a walk that meets the upload met the close's, not a fetch's.
constexpr auto kUploadAfterClose = 20s;

inline std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The application's one main window holds the login screen and then the dashboard; a build
// that is not a production build says so after its title ("Kevra [Internal Build]").
constexpr std::string_view kMainWindowTitle = "Kevra";

inline bool isMainWindowTitle(const std::string& title)
{
    return title == kMainWindowTitle || title.starts_with(std::string(kMainWindowTitle) + " [");
}


using testing::e2e::cardPlace;
using testing::e2e::holdsCard;
using testing::e2e::kCardHeight;
using testing::e2e::kCardWidth;
using testing::e2e::kThumbnailHeight;
using testing::e2e::kWhite;
// The default button's fill, the accent colour.
const Colour kDefaultButton { 0x00, 0x63, 0xE1 };

inline Rect thumbnailOf(const Rect& card) { return { card.x, card.y, card.width, kThumbnailHeight }; }
inline Rect subtitleOf(const Rect& card) { return { card.x + 26, card.y + 246, 310, 25 }; }
// The title under the thumbnail, without the rename button that shows beside it on hover.
inline Rect titleOf(const Rect& card) { return { card.x + 26, card.y + 215, 250, 32 }; }
inline Rect grown(const Rect& r, int by) { return { r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by }; }

// A kvb file's entries in the archive's order: names, whether every one is stored without
// compression, and their bytes.
struct KvbContents {
    std::vector<std::string> names;
    std::vector<std::string> bytes;
    bool stored = true;
};

inline std::optional<KvbContents> readKvb(const fs::path& file)
{
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return std::nullopt;
    KvbContents contents;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0) {
            zip_close(archive);
            return std::nullopt;
        }
        contents.names.push_back(stat.name);
        contents.stored = contents.stored && stat.comp_method == ZIP_CM_STORE;
        std::string bytes(std::size_t(stat.size), '\0');
        zip_file_t* entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
        const bool read = entry && zip_fread(entry, bytes.data(), stat.size) == zip_int64_t(stat.size);
        if (entry)
            zip_fclose(entry);
        if (!read) {
            zip_close(archive);
            return std::nullopt;
        }
        contents.bytes.push_back(std::move(bytes));
    }
    zip_discard(archive);
    return contents;
}

// Whether a file under `folder` holds exactly `bytes`.
inline bool folderHoldsBytes(const fs::path& folder, const std::string& bytes)
{
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error) && it->file_size(error) == bytes.size() && readAll(it->path()) == bytes)
            return true;
    return false;
}

// Unpacks a zip archive into `folder`; false when it is no archive or an entry would land
// outside the folder.
inline bool unpackZip(const fs::path& file, const fs::path& folder)
{
    const auto contents = readKvb(file);
    if (!contents)
        return false;
    for (std::size_t i = 0; i < contents->names.size(); ++i) {
        const fs::path name = fs::path(contents->names[i]).lexically_normal();
        if (name.empty() || name.is_absolute() || *name.begin() == "..")
            return false;
        if (contents->names[i].back() == '/')
            continue;
        std::error_code error;
        fs::create_directories((folder / name).parent_path(), error);
        std::ofstream out(folder / name, std::ios::binary);
        out << contents->bytes[i];
        if (!out)
            return false;
    }
    return true;
}

// Every match of group 1 of `pattern` in `text`, in order.
inline std::vector<std::string> allMatches(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

// kevra-service as a run-app of the walk started it: the process whose environment names the
// run's service folder. Nothing when it is not running.
inline std::optional<pid_t> servicePid(const fs::path& serviceFolder)
{
    const std::string wanted = "KEVRA_SERVICE_FOLDER=" + serviceFolder.string();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "exe", linkError).filename() != "kevra-service")
            continue;
        const std::string environment = readAll(entry.path() / "environ");
        std::size_t start = 0;
        for (std::size_t end; (end = environment.find('\0', start)) != std::string::npos; start = end + 1)
            if (environment.compare(start, end - start, wanted) == 0)
                return pid_t(std::stoi(name));
    }
    return std::nullopt;
}

// The middle of a card's thumbnail, to know the kevra again in another card; it is found in
// the other card's thumbnail give or take a few pixels. The grid draws a card's image afresh
// for the search's results, with edges that differ by a few percent of the pixels; another
// kevra's thumbnail differs in far more.
inline Picture thumbnailSample(const Picture& picture, const Rect& card) { return picture.cropped({ card.x + 40, card.y + 30, 276, 140 }); }
inline bool showsThumbnail(const Picture& picture, const Rect& card, const Picture& sample)
{
    return picture.find(sample, { card.x + 30, card.y + 20, 296, 160 }, 0.12, 24).has_value();
}

// The walk on a bare display server, and under a window manager (openbox) as on a desktop.
class Walk : public ::testing::TestWithParam<bool> {
protected:
    bool underWindowManager() const { return GetParam(); }

    void SetUp() override
    {
        fs::remove_all(m_output);
        fs::create_directories(m_output);
        ASSERT_EQ(fs::path(KEVRA_BINARY_DIR), fs::path(KEVRA_SOURCE_DIR) / "build" / "dev")
            << "the walk runs what `make run` runs, build/dev of the sources";
        ASSERT_FALSE(m_display.Name().empty()) << "Xvfb did not start";
        if (underWindowManager()) {
            m_windowManager = std::make_unique<testing::support::WindowManager>(m_display.Name());
            ASSERT_TRUE(m_windowManager->running()) << "openbox did not start on " << m_display.Name();
        }
        m_x = std::make_unique<XSession>(m_display.Name());
        ASSERT_TRUE(m_x->connected()) << "no XTest on " << m_display.Name();
        m_run = startRun();
        ASSERT_TRUE(m_run->started()) << m_run->failure();
    }

    // The first run: the program as `make run` starts it, unless a walk starts it otherwise.
    virtual std::unique_ptr<ProgramRun> startRun()
    {
        return std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / "run.log", runHome(), runEnvironment());
    }

    // The home folder the runs use: a fresh one of each run's own unless a test keeps one.
    virtual fs::path runHome() const { return {}; }
    // Variables the runs get beside run-app's own.
    virtual std::vector<std::string> runEnvironment() const { return {}; }

    void TearDown() override
    {
        if (m_run) {
            m_run->stop();
            const fs::path home = m_run->home();
            m_run.reset();
            if (runHome().empty()) {
                EXPECT_FALSE(fs::exists(home)) << "the run's home folder stayed behind";
            }
        }
        if (!m_failedSteps.empty()) {
            std::string list;
            for (const auto& name : m_failedSteps)
                list += "\n  " + name;
            ADD_FAILURE() << "failed steps (screens in " << m_output.string() << "):" << list;
        }
    }

    // Runs one step of the walk and keeps the screen it ends on as
    // output/<number>-<name>.png (".failed.png" when it failed); after a failed step the walk
    // goes on with the next, from the dashboard where it can.
    void step(const std::string& name, const std::function<void()>& body)
    {
        ++m_stepNumber;
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        auto failures = [&] {
            int count = 0;
            for (int i = 0; i < result->total_part_count(); ++i)
                count += result->GetTestPartResult(i).failed() ? 1 : 0;
            return count;
        };
        const int before = failures();
        std::printf("[ step %d ] %s\n", m_stepNumber, name.c_str());
        std::fflush(stdout);
        {
            SCOPED_TRACE("step " + std::to_string(m_stepNumber) + ": " + name);
            body();
            if (!m_run->running())
                ADD_FAILURE() << "the application is no longer running; its log: " << m_run->log();
        }
        char number[8];
        std::snprintf(number, sizeof number, "%02d-", m_stepNumber);
        std::string file = number + name;
        std::replace_if(file.begin(), file.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '-'; }, '-');
        const bool failed = failures() != before;
        m_x->shot().writePNG(m_output / (file + (failed ? ".failed.png" : ".png")));
        if (!failed)
            return;
        m_failedSteps.push_back(std::to_string(m_stepNumber) + ". " + name);
        // Whatever menu, sheet or panel the step left open goes, as a user would make it go.
        m_x->press("Escape");
        m_x->press("Escape");
        pauseUntilStill();
    }

    std::optional<TopWindow> windowWhere(const std::function<bool(const TopWindow&)>& test) const
    {
        auto windows = m_x->windows();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (test(*it))
                return *it;
        return std::nullopt;
    }

    // The main window: the largest window with the main window's title.
    std::optional<TopWindow> mainWindow() const
    {
        std::optional<TopWindow> found;
        for (const auto& window : m_x->windows())
            if (isMainWindowTitle(window.title) && (!found || window.frame.width * window.frame.height > found->frame.width * found->frame.height))
                found = window;
        return found;
    }

    Rect mainArea() const
    {
        const auto main = mainWindow();
        return main ? main->frame : m_x->screen();
    }

    // The login window's two fields, e-mail above password: white boxes of 250 x 30 inside
    // their borders, one above the other at the same left edge.
    std::vector<Rect> loginFields() const
    {
        std::vector<Rect> boxes;
        for (const auto& blob : m_x->shot(mainArea()).blobsOf(mainArea(), kWhite, 2, 10))
            if (blob.width >= 230 && blob.width <= 262 && blob.height >= 22 && blob.height <= 36)
                boxes.push_back(blob);
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                if (std::abs(boxes[i].x - boxes[j].x) <= 2 && std::abs(boxes[i].width - boxes[j].width) <= 2
                    && boxes[j].y - boxes[i].y >= 25 && boxes[j].y - boxes[i].y <= 60)
                    return { boxes[i], boxes[j] };
        return {};
    }

    void signIn(const std::optional<std::string>& password = std::nullopt)
    {
        // The login window settles into its size and place after it appears; fields found
        // before that are not where the clicks would land.
        pauseUntilStill(m_x->screen());
        const auto fields = loginFields();
        ASSERT_EQ(fields.size(), 2u) << "the login window shows no e-mail and password fields";
        m_loginScreen = m_x->shot();
        // A moment after each click, as a user's hand takes, so the field has the keyboard
        // before the first key.
        m_x->click(fields[0].midX(), fields[0].midY());
        testing::e2e::pauseFor(700ms);
        m_x->type(m_run->demoUsername());
        m_x->click(fields[1].midX(), fields[1].midY());
        testing::e2e::pauseFor(700ms);
        m_x->type(password.value_or(m_run->demoPassword()));
        m_x->press("Return");
    }

    // Signs in with the demo account once the login window shows, waits for that window to go
    // and closes the first run's terms sheet.
    void signInPastTheTerms()
    {
        ASSERT_TRUE(waitFor([&] { return mainWindow().has_value() && loginFields().size() == 2; }, kStart)) << "no login window";
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_TRUE(waitFor([&] { return !loginFields().empty() ? false : screenChangedFrom(m_loginScreen); }, kStart))
            << "the login window stayed after signing in";
        pauseUntilStill();
        m_x->press("Escape");
    }

    bool screenChangedFrom(const Picture& before, double share = 0.2) const
    {
        return m_x->shot(mainArea()).differingShare(before, mainArea()) > share;
    }

    // Waits until the main window's picture holds still for half a second (animations and
    // fades over), within a bound.
    void pauseUntilStill(const std::optional<Rect>& area = std::nullopt) const { holdsStill(area.value_or(mainArea()), 400ms, 15s); }

    // Waits until two pictures of `region` taken `step` apart are the same, within `limit`.
    void holdsStill(const Rect& region, std::chrono::milliseconds step, std::chrono::milliseconds limit) const
    {
        Picture last = m_x->shot(region);
        waitFor(
            [&] {
                testing::e2e::pauseFor(step);
                Picture now = m_x->shot(region);
                const bool still = now.differingShare(last, region, 0) == 0;
                last = std::move(now);
                return still;
            },
            limit);
    }

    // The grid: right of the sidebar (whose colour is not white) and under the toolbar (38
    // points, the search field amid it), as far as the window goes.
    std::optional<Rect> gridArea(const Picture& picture) const
    {
        const auto field = searchField();
        return field ? testing::e2e::gridArea(picture, mainArea(), *field) : std::nullopt;
    }

    // Where the walk sees the window, the toolbar's search field and the grid, for failure messages.
    std::string layoutSeen() const
    {
        auto text = [](const std::optional<Rect>& r) {
            return r ? std::to_string(r->x) + "," + std::to_string(r->y) + " " + std::to_string(r->width) + "x" + std::to_string(r->height)
                     : std::string("none");
        };
        std::string windows;
        for (const auto& window : m_x->windows())
            windows += " \"" + window.title + "\" " + text(window.frame);
        return "window " + text(mainArea()) + ", search field " + text(searchField()) + ", grid " + text(gridArea(m_x->shot(mainArea())))
            + ", windows:" + windows;
    }

    // Waits until `region` holds still: two pictures a short moment apart are the same.
    void settle(const Rect& region) const { holdsStill(region, 150ms, 10s); }

    // Turns the wheel over the grid's left margin, where no card is under the pointer; how far
    // the grid's content moved up, read from the pictures before and after.
    std::optional<int> turnWheel(const Rect& grid, int clicks)
    {
        const int x = grid.x + 6, y = grid.midY();
        m_x->moveTo(x, y);
        settle(grid);
        const Picture before = m_x->shot(grid);
        m_x->wheel(x, y, clicks);
        settle(grid);
        const auto moved = m_x->shot(grid).verticalShift(before, grid, std::min(grid.height / 2 - 1, std::abs(clicks) * m_wheelStep * 2 + 20));
        if (!moved)
            return std::nullopt;
        m_gridOffset += *moved;
        if (std::abs(*moved) > std::abs(clicks) * m_wheelStep)
            m_wheelStep = (std::abs(*moved) + std::abs(clicks) - 1) / std::abs(clicks);
        return moved;
    }

    // Scrolls the grid to its top: the wheel turned up until the grid no longer moves.
    void scrollGridToTop(const Rect& grid)
    {
        for (int turn = 0; turn < 6; ++turn) {
            const auto moved = turnWheel(grid, -(std::max(m_gridOffset, 0) / m_wheelStep + 3));
            if (moved && *moved == 0)
                break;
        }
        m_gridOffset = 0;
    }

    // Scrolls the grid to its very top whatever it scrolled before: the wheel turned up until
    // the grid's picture no longer changes. A long grid's rows look alike, so the measured shift
    // that scrollGridToTop follows can take one row for another; this needs no measure.
    void scrollGridHome(const Rect& grid)
    {
        const int x = grid.x + 6, y = grid.midY();
        m_x->moveTo(x, y);
        for (int turn = 0; turn < 20; ++turn) {
            settle(grid);
            const Picture before = m_x->shot(grid);
            m_x->wheel(x, y, -60);
            settle(grid);
            if (m_x->shot(grid).differingShare(before, grid) == 0)
                break;
        }
        m_gridOffset = 0;
    }

    // Scrolls the grid until the whole card of the place (as cardPlace gives it) is in view; its
    // rectangle on screen, or nothing when the grid does not reach that far.
    std::optional<Rect> bringIntoView(const Rect& grid, const Rect& place)
    {
        for (int turn = 0; turn < 8; ++turn) {
            const Rect card { place.x, place.y - m_gridOffset, place.width, place.height };
            int distance = 0;
            if (card.y < grid.y)
                distance = card.y - grid.y - 4;
            else if (card.bottom() > grid.bottom())
                distance = card.bottom() - grid.bottom() + 4;
            if (distance == 0) {
                // Away from the cards, so that none shows its hover look.
                m_x->moveTo(grid.x + 6, grid.midY());
                settle(grid);
                return card;
            }
            const int clicks = distance > 0 ? (distance + m_wheelStep - 1) / m_wheelStep : -((-distance + m_wheelStep - 1) / m_wheelStep);
            const auto moved = turnWheel(grid, clicks);
            if (!moved)
                scrollGridToTop(grid);
            else if (*moved == 0 && distance < 0)
                // Already at the top: the program scrolled there itself (after a reload).
                m_gridOffset = 0;
            else if (*moved == 0)
                return std::nullopt;
        }
        return std::nullopt;
    }

    // The card of `place` on screen, scrolled into view.
    std::optional<Rect> shown(const Rect& place)
    {
        const auto grid = gridArea(m_x->shot(mainArea()));
        return grid ? bringIntoView(*grid, place) : std::nullopt;
    }

    // Every card of the grid, its place as cardPlace gives it, from the first on, scrolling
    // the rows the window does not show into view.
    std::vector<Rect> drawnCards()
    {
        std::vector<Rect> cards;
        const auto grid = gridArea(m_x->shot(mainArea()));
        if (!grid)
            return cards;
        scrollGridToTop(*grid);
        for (int index = 0; index < 16; ++index) {
            const auto place = cardPlace(*grid, index);
            const auto card = place ? bringIntoView(*grid, *place) : std::nullopt;
            if (!card || !holdsCard(m_x->shot(*grid), *card))
                break;
            cards.push_back(*place);
        }
        return cards;
    }

    // The buttons of a sheet under the toolbar, left to right: boxes of a button's size on
    // one row, white or (the default button, which Return presses) the accent colour, the row
    // of the rightmost such box.
    std::vector<Rect> sheetButtons() const
    {
        const auto field = searchField();
        if (!field)
            return {};
        const Rect area = mainArea();
        const Rect band { area.x, field->bottom() + 8, area.width, 140 };
        std::vector<Rect> boxes;
        const Picture picture = m_x->shot(band);
        for (const Colour& fill : { kWhite, kDefaultButton })
            for (const auto& blob : picture.blobsOf(band, fill, 2, 12))
                if (blob.width >= 50 && blob.width <= 200 && blob.height >= 16 && blob.height <= 30)
                    boxes.push_back(blob);
        if (boxes.empty())
            return {};
        const Rect rightmost = *std::max_element(boxes.begin(), boxes.end(), [](const Rect& a, const Rect& b) { return a.x < b.x; });
        std::vector<Rect> row;
        for (const auto& box : boxes)
            if (std::abs(box.midY() - rightmost.midY()) <= 3)
                row.push_back(box);
        std::sort(row.begin(), row.end(), [](const Rect& a, const Rect& b) { return a.x < b.x; });
        return row;
    }

    // The editor page is drawn in `window`: its toolbar (a dark strip) and the document on white.
    bool showsEditorPage(const Rect& window) const
    {
        const Picture now = m_x->shot(window);
        return now.countNear(window, Colour::fromRGB(0x2d2d2d), 4) > window.width * 10 && now.countNear(window, kWhite, 2) > window.width * 100;
    }

    // For a search that found nothing the walk knows: the three cards' samples and the first
    // card shown, as pictures in the output folder.
    void writeSearchPictures(const std::vector<Picture>& samples, const std::optional<Rect>& first) const
    {
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i].writePNG(m_output / ("search-sample-" + std::to_string(i) + ".png"));
        if (first)
            m_x->shot(*first).writePNG(m_output / "search-first-card.png");
    }

    // The list header's sync button: what is drawn off the header's grey in its right end,
    // between the toolbar and the grid.
    std::optional<Rect> syncButton() const
    {
        const Picture picture = m_x->shot(mainArea());
        const auto field = searchField();
        const auto grid = gridArea(picture);
        if (!field || !grid)
            return std::nullopt;
        const int top = field->midY() + 19 + 2;
        const Rect end { mainArea().right() - 60, top, 56, grid->y - top - 2 };
        const Colour header = picture.dominant(end);
        std::optional<Rect> found;
        for (int y = end.y; y < end.bottom(); ++y)
            for (int x = end.x; x < end.right(); ++x)
                if (!picture.at(x, y).near(header, 40)) {
                    const Rect dot { x, y, 1, 1 };
                    found = found ? Rect { std::min(found->x, x), std::min(found->y, y), std::max(found->right(), dot.right()) - std::min(found->x, x),
                                        std::max(found->bottom(), dot.bottom()) - std::min(found->y, y) }
                                  : dot;
                }
        return found;
    }

    // The toolbar's search field: the white field near the top of the main window.
    std::optional<Rect> searchField() const
    {
        const Rect area = mainArea();
        const Rect band { area.x, area.y, area.width, 110 };
        // The toolbar's white boxes are the account menu's pull-down (left) and the search
        // field (right), on the topmost row of white boxes; the list's own field is lower.
        std::vector<Rect> boxes;
        for (const auto& blob : m_x->shot(band).blobsOf(band, kWhite, 2, 10))
            if (blob.width >= 160 && blob.width <= 260 && blob.height >= 16 && blob.height <= 30)
                boxes.push_back(blob);
        if (boxes.empty())
            return std::nullopt;
        std::optional<Rect> found;
        for (const auto& box : boxes)
            if (std::abs(box.midY() - boxes.front().midY()) <= 6 && (!found || box.x > found->x))
                found = box;
        return found;
    }

    // The card menu's rows from top to bottom when every item is shown; a synced kevra's menu
    // leaves out "Move to synced kevras".
    void chooseFromCardMenu(const Rect& card, const std::string& label)
    {
        static const std::vector<std::string> rows { "Present", "Rename", "Export as portable kevra…", "Save to file…", "Make a copy",
            "Move to synced kevras", "Keep on this computer only", "Add to folder…", "Share…", "Delete…" };
        m_x->moveTo(card.x + 20, card.y + 20);
        testing::e2e::pauseFor(600ms);
        const Picture before = m_x->shot();
        m_x->click(card.x + 279, card.y + 101);
        std::optional<Rect> menu;
        // The menu opens at the pointer, rightwards and past the card's right edge; the card
        // changes its look too as the menu takes the pointer, so the menu is looked for right
        // of the card only, and below the list's header, whose sync state may change meanwhile.
        const auto grid = gridArea(before);
        const int top = grid ? std::max(card.y - 300, grid->y) : card.y - 300;
        const Rect around { card.right() + 2, top, 600, card.bottom() + 400 - top };
        ASSERT_TRUE(waitFor(
            [&] {
                menu = m_x->shot().differenceBounds(before, around);
                return menu && menu->height > 22 * 5;
            },
            kAnswer))
            << "the card's menu button opened no menu";
        pauseUntilStill(around);
        menu = m_x->shot().differenceBounds(before, around);
        ASSERT_TRUE(menu);
        std::vector<std::string> shown = rows;
        const int count = (menu->height - 8 + 11) / 22;
        if (count == 9)
            shown.erase(shown.begin() + 5);
        ASSERT_EQ(count, int(shown.size())) << "the card's menu shows " << count << " rows";
        const auto at = std::find(shown.begin(), shown.end(), label);
        ASSERT_NE(at, shown.end());
        const int index = int(at - shown.begin());
        // What follows (a sheet, a panel) shows against the screen before the menu.
        m_afterMenu = before;
        m_x->click(menu->x + 40, menu->y + 4 + 22 * index + 11);
    }

    // The sidebar's rows that show something (icon and title), top to bottom: "Synced kevras"
    // with its own rows under it, then "Local kevras" last while there are no team folders. The
    // sidebar is the window's left 250 points under the toolbar; a row is a run of lines with
    // pixels off the sidebar's own colour.
    std::vector<Rect> sidebarRows() const
    {
        std::vector<Rect> rows;
        const Rect area = mainArea();
        const auto field = searchField();
        if (!field)
            return rows;
        const Rect column { area.x, field->bottom() + 12, 250 - 8, area.bottom() - field->bottom() - 12 };
        const Picture picture = m_x->shot(column);
        const Colour background = picture.dominant(column);
        int runStart = -1;
        for (int y = column.y; y <= column.bottom(); ++y) {
            const bool ink = y < column.bottom()
                && picture.count({ column.x, y, column.width, 1 }, [&](Colour c) { return !c.near(background, 12); }) > 2;
            if (ink && runStart < 0)
                runStart = y;
            if (!ink && runStart >= 0) {
                if (y - runStart >= 6)
                    rows.push_back({ column.x, runStart, column.width, y - runStart });
                runStart = -1;
            }
        }
        return rows;
    }

    // Present mode: the window takes the whole screen (borderless, the screen's frame), or the
    // window manager's full-screen state where one runs.
    bool coversScreen(const TopWindow& window) const
    {
        const Rect screen = m_x->screen();
        return window.fullScreen || (window.frame.x <= 0 && window.frame.y <= 0 && window.frame.width >= screen.width && window.frame.height >= screen.height);
    }

    bool homeHolds(const std::string& text) const
    {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(m_run->home(), error); it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error)
                return false;
            if (it->is_regular_file(error) && it->file_size(error) < 4 * 1024 * 1024 && readAll(it->path()).find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // Selects "Synced kevras" (the sidebar's first row) or "Local kevras" (its last) and waits
    // until the row shows selected.
    void chooseSidebarRow(bool syncedKevras)
    {
        const auto rows = sidebarRows();
        ASSERT_GE(rows.size(), 2u) << "the sidebar shows no \"Synced kevras\" and \"Local kevras\" rows";
        const Rect row = syncedKevras ? rows.front() : rows.back();
        const Rect other = syncedKevras ? rows.back() : rows.front();
        m_x->click(row.x + 60, row.midY());
        // The chosen row takes the colour that marks a selection; the other loses it.
        ASSERT_TRUE(waitFor(
            [&] {
                const Picture now = m_x->shot(mainArea());
                return !now.dominant(row).near(now.dominant(other), 24) && !now.dominant(row).near(now.dominant({ row.x, row.bottom() + 40, row.width, 4 }), 24);
            },
            kAnswer))
            << "the sidebar's row did not show selected";
        pauseUntilStill();
    }

    // The descriptors of the signed-in user's stored kevras that pass `test`: each kevra's
    // document folder holds its "descriptor.json".
    std::vector<fs::path> storedKevras(const std::function<bool(const Json::Value&)>& test) const
    {
        std::vector<fs::path> found;
        std::error_code error;
        const fs::path root = m_run->dataHome() / "com.kevra.Kevra";
        for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().filename() != "descriptor.json" || it->path().parent_path().filename() != "kevra")
                continue;
            Json::Value descriptor;
            if (Json::Reader().parse(readAll(it->path()), descriptor) && test(descriptor))
                found.push_back(it->path());
        }
        return found;
    }

    // The file panel's window (a sheet of 480 x 360 on the main window), while one shows.
    std::optional<Rect> filePanel() const
    {
        const auto panel = windowWhere([](const TopWindow& w) { return w.frame.width == 480 && w.frame.height == 360; });
        return panel ? std::optional<Rect>(panel->frame) : std::nullopt;
    }

    // The demo kevras' thumbnails as the search step first sees them.
    std::vector<Picture> m_demoThumbnails;

    // The descriptors of the kevras stored on this machine ("descriptor.json" in each storage
    // folder under the application's data folder), as text.
    std::vector<std::string> storedDescriptors() const
    {
        std::vector<std::string> found;
        std::error_code error;
        const fs::path data = m_run->dataHome() / "com.kevra.Kevra";
        for (auto it = fs::recursive_directory_iterator(data, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->path().filename() == "descriptor.json" && it->is_regular_file(error))
                found.push_back(readAll(it->path()));
        return found;
    }

    // The stored descriptor that holds `text`, if any.
    std::optional<std::string> storedDescriptorHolding(const std::string& text) const
    {
        for (auto& descriptor : storedDescriptors())
            if (descriptor.find(text) != std::string::npos)
                return descriptor;
        return std::nullopt;
    }

    // The kevras kevra-service holds (its folder "kevras", one folder each).
    std::size_t serviceKevraCount() const
    {
        std::size_t count = 0;
        std::error_code error;
        for (auto it = fs::directory_iterator(m_run->serviceFolder() / "kevras", error); !error && it != fs::directory_iterator(); it.increment(error))
            count += it->is_directory(error) ? 1 : 0;
        return count;
    }

    // Under a window manager every window it shows is named, and says what it is: the
    // program's own windows are normal ones, those it keeps above another (sheets, alerts,
    // panels) dialogs, pop-overs menus.
    void expectWindowsNamedAndTyped(const std::string& when) const
    {
        if (!underWindowManager())
            return;
        for (const auto& window : m_x->windows()) {
            EXPECT_FALSE(window.title.empty()) << "window " << window.id << " has no title " << when;
            if (window.transientFor) {
                EXPECT_TRUE(window.type == "DIALOG" || window.type == "POPUP_MENU" || window.type == "DROPDOWN_MENU" || window.type == "TOOLTIP")
                    << "window " << window.id << " (\"" << window.title << "\") kept above another is of type " << window.type << " " << when;
            } else {
                EXPECT_EQ(window.type, "NORMAL") << "window " << window.id << " (\"" << window.title << "\") " << when;
            }
        }
    }

    // The window the window manager keeps above `owner`, shown last.
    std::optional<TopWindow> transientOf(unsigned long owner) const
    {
        return windowWhere([&](const TopWindow& w) { return w.transientFor == owner; });
    }

    // Where `window` stands in the stacking order, bottom first; -1 when it is not shown.
    int stackingPlace(unsigned long window) const
    {
        const auto windows = m_x->windows();
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (windows[i].id == window)
                return int(i);
        return -1;
    }

    // The run's application: the program named "kevra" with this run's home.
    pid_t applicationProcess() const
    {
        const std::string home = "HOME=" + m_run->home().string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                continue;
            std::string comm = readAll(entry.path() / "comm");
            if (comm != "kevra\n")
                continue;
            const std::string environment = readAll(entry.path() / "environ");
            std::size_t at = 0;
            for (std::size_t end; (end = environment.find('\0', at)) != std::string::npos; at = end + 1)
                if (environment.compare(at, end - at, home) == 0)
                    return static_cast<pid_t>(std::stoi(name));
        }
        return 0;
    }

    // The application's own threads' names, as /proc/<pid>/task lists them. Mesa's are left out: its rasterisers "llvmpipe-<n>", its shader
    // cache's "<program>:disk$<n>", and its compute pool, as many threads as rasterisers, which
    // keep the name of the thread that made them, the program's. Every thread of ours but the
    // main thread has a name of its own, so any more threads named after the program count.
    static std::vector<std::string> ownThreads(pid_t pid)
    {
        std::vector<std::string> names;
        std::size_t rasterisers = 0, unnamed = 0;
        const std::string program = readAll(fs::path("/proc") / std::to_string(pid) / "comm");
        std::error_code error;
        for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
            const std::string name = readAll(task.path() / "comm");
            if (name.starts_with("llvmpipe-"))
                ++rasterisers;
            else if (name.find(":disk$") != std::string::npos)
                continue;
            else if (name == program && task.path().filename() != std::to_string(pid))
                ++unnamed;
            else
                names.push_back(name.substr(0, name.find('\n')));
        }
        for (std::size_t i = rasterisers; i < unnamed; ++i)
            names.push_back(program.substr(0, program.find('\n')) + " (unnamed)");
        return names;
    }

    Picture m_afterMenu;
    // How far the grid is scrolled down, as the walk turned the wheel, and how far one turn
    // of the wheel moves it (the scroll view's line, measured when it moves farther).
    int m_gridOffset = 0;
    int m_wheelStep = 10;
    Picture m_loginScreen, m_termsScreen;

    static inline const fs::path kOutputs = KEVRA_E2E_OUTPUT_DIR;
    // Where the run's log and the steps' screens go. Each walk keeps its screens apart: the two
    // run side by side.
    fs::path m_output = kOutputs / (GetParam() ? "openbox" : "bare");
    testing::support::VirtualDisplay m_display { "1600x1000x24" };
    std::unique_ptr<testing::support::WindowManager> m_windowManager;
    std::unique_ptr<XSession> m_x;
    std::unique_ptr<ProgramRun> m_run;
    int m_stepNumber = 0;
    std::vector<std::string> m_failedSteps;
};

} // namespace
