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

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The application's one main window holds the login screen and then the dashboard; a build
// that is not a production build says so after its title ("Kevra [Internal Build]").
constexpr std::string_view kMainWindowTitle = "Kevra";

bool isMainWindowTitle(const std::string& title)
{
    return title == kMainWindowTitle || title.starts_with(std::string(kMainWindowTitle) + " [");
}


// The card's fixed geometry in the dashboard's grid, in screen pixels at scale 1: a white
// rounded card of 356 x 277 whose top 202 rows are the thumbnail.
constexpr int kCardWidth = 356;
constexpr int kCardHeight = 277;
constexpr int kThumbnailHeight = 202;
const Colour kWhite { 255, 255, 255 };

// The cards' places in the grid. The grid is white and so are the cards (their shadow is a
// one-pixel line under them), so the places come from the grid's layout: cells of 378 x 299
// (the card and its 11-point margin), as many columns as the width holds, the spare width
// shared out as equal gaps before, between and after the columns, rows from the grid's top.
// A place is given as it lies on screen while the grid is scrolled to its top; the rows the
// window does not show come into view with the wheel. A place holds a card when both its
// thumbnail and its title band have something drawn; the grid's labels ("No kevras here yet")
// are a single line.
constexpr int kCellWidth = kCardWidth + 22;
constexpr int kCellHeight = kCardHeight + 22;

std::optional<Rect> cardPlace(const Rect& grid, int index)
{
    if (grid.width < kCellWidth || grid.height < kCellHeight)
        return std::nullopt;
    const int columns = grid.width / kCellWidth;
    const double gap = double(grid.width - columns * kCellWidth) / (columns + 1);
    const int column = index % columns, row = index / columns;
    return Rect { grid.x + int(gap + column * (kCellWidth + gap)) + 11, grid.y + row * kCellHeight + 11, kCardWidth, kCardHeight };
}

bool holdsCard(const Picture& picture, const Rect& card)
{
    auto inked = [&](const Rect& region) { return picture.count(region, [](Colour c) { return !c.near(kWhite, 6); }); };
    return inked({ card.x, card.y, card.width, kThumbnailHeight }) > 400
        && inked({ card.x + 20, card.y + kThumbnailHeight + 8, card.width - 40, 60 }) > 30;
}

Rect thumbnailOf(const Rect& card) { return { card.x, card.y, card.width, kThumbnailHeight }; }
Rect subtitleOf(const Rect& card) { return { card.x + 26, card.y + 246, 310, 25 }; }
// The title under the thumbnail, without the rename button that shows beside it on hover.
Rect titleOf(const Rect& card) { return { card.x + 26, card.y + 215, 250, 32 }; }
Rect grown(const Rect& r, int by) { return { r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by }; }

// A kvb file's entries in the archive's order: names, whether every one is stored without
// compression, and their bytes.
struct KvbContents {
    std::vector<std::string> names;
    std::vector<std::string> bytes;
    bool stored = true;
};

std::optional<KvbContents> readKvb(const fs::path& file)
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
bool folderHoldsBytes(const fs::path& folder, const std::string& bytes)
{
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error) && it->file_size(error) == bytes.size() && readAll(it->path()) == bytes)
            return true;
    return false;
}

// Unpacks a zip archive into `folder`; false when it is no archive or an entry would land
// outside the folder.
bool unpackZip(const fs::path& file, const fs::path& folder)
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
std::vector<std::string> allMatches(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

// kevra-service as a run-app of the walk started it: the process whose environment names the
// run's service folder. Nothing when it is not running.
std::optional<pid_t> servicePid(const fs::path& serviceFolder)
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
Picture thumbnailSample(const Picture& picture, const Rect& card) { return picture.cropped({ card.x + 40, card.y + 30, 276, 140 }); }
bool showsThumbnail(const Picture& picture, const Rect& card, const Picture& sample)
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
        m_run = std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / "run.log", runHome());
        ASSERT_TRUE(m_run->started()) << m_run->failure();
    }

    // The home folder the runs use: a fresh one of each run's own unless a test keeps one.
    virtual fs::path runHome() const { return {}; }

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
        const Rect area = mainArea();
        const auto field = searchField();
        if (!field)
            return std::nullopt;
        const int toolbarBottom = field->midY() + 19;
        auto white = [&](const Rect& region) { return picture.count(region, [](Colour c) { return !c.near(kWhite, 1); }) == 0; };
        // The sidebar is 250 points wide; the list's header (its own search field and sync
        // state, grey) sits between the toolbar and the grid.
        const int left = area.x + 250;
        int top = -1;
        // Read in the grid's left margin, where no card is drawn however the grid is scrolled.
        for (int y = toolbarBottom - 4; y < toolbarBottom + 80 && top < 0; ++y)
            if (white({ left + 2, y, 20, 1 }))
                top = y;
        if (top < 0)
            return std::nullopt;
        return Rect { left, top, area.right() - left, area.bottom() - top };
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

    // The buttons of a sheet under the toolbar, left to right: white boxes of a button's size
    // on one row, the row of the rightmost such box.
    std::vector<Rect> sheetButtons() const
    {
        const auto field = searchField();
        if (!field)
            return {};
        const Rect area = mainArea();
        const Rect band { area.x, field->bottom() + 8, area.width, 140 };
        std::vector<Rect> boxes;
        for (const auto& blob : m_x->shot(band).blobsOf(band, kWhite, 2, 12))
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
        // of the card only.
        const Rect around { card.right() + 2, card.y - 300, 600, card.height + 700 };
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

TEST_P(Walk, FromSignInToImport)
{
    std::optional<TopWindow> main;
    step("the login window appears", [&] {
        ASSERT_TRUE(waitFor([&] { return (main = mainWindow()).has_value(); }, kStart)) << "no window titled \"Kevra\" appeared";
        ASSERT_TRUE(waitFor([&] { return loginFields().size() == 2; }, kStart)) << "the login window shows no e-mail and password fields";
        expectWindowsNamedAndTyped("at the login window");
    });
    if (!main)
        return;

    std::vector<Rect> cards;
    Picture dashboard;
    step("sign in with the demo account", [&] {
        ASSERT_NO_FATAL_FAILURE(signIn());
        // The first run's terms sheet covers the dashboard until Escape answers it.
        ASSERT_TRUE(waitFor([&] { return !loginFields().empty() ? false : screenChangedFrom(m_loginScreen); }, kStart))
            << "the login window stayed after signing in";
        pauseUntilStill();
        m_termsScreen = m_x->shot();
        expectWindowsNamedAndTyped("with the terms sheet shown");
        m_x->press("Escape");
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kAnswer))
            << "after Escape on the terms sheet the dashboard shows " << cards.size() << " cards, not the demo account's 3 ("
            << layoutSeen() << ")";
        pauseUntilStill();
        dashboard = m_x->shot();
        EXPECT_GT(dashboard.differingShare(m_termsScreen, mainArea()), 0.01) << "Escape did not close the terms sheet";
    });
    // Nothing further is reachable without the dashboard.
    if (cards.empty())
        return;

    step("type a search term and see only the matching card", [&] {
        ASSERT_EQ(cards.size(), 3u);
        // What each of the three cards shows, to know them again among the results.
        std::vector<Picture> thumbnails;
        for (const auto& place : cards) {
            const auto card = shown(place);
            ASSERT_TRUE(card);
            thumbnails.push_back(thumbnailSample(m_x->shot(), *card));
        }
        m_demoThumbnails = thumbnails;
        const auto field = searchField();
        ASSERT_TRUE(field) << "no search field in the toolbar";
        m_x->click(field->x + 20, field->midY());
        testing::e2e::pauseFor(700ms);
        m_x->type("Quarterly");
        // The results, then the search placeholder card, which points to the other edition.
        // The one kevra shown is one of the three, and whatever follows it is none of them.
        auto matches = [&](const Rect& card) {
            const Picture now = m_x->shot();
            return int(std::count_if(thumbnails.begin(), thumbnails.end(), [&](const Picture& sample) { return showsThumbnail(now, card, sample); }));
        };
        std::vector<Rect> shown;
        std::optional<Rect> first;
        ASSERT_TRUE(waitFor(
            [&] {
                shown = drawnCards();
                first = shown.empty() ? std::nullopt : this->shown(shown[0]);
                return shown.size() <= 2 && first && matches(*first) == 1;
            },
            kAnswer))
            << (writeSearchPictures(thumbnails, first), "")
            << "typing \"Quarterly\" left " << shown.size() << " cards, not only the one that showed \"Quarterly review\"";
        for (std::size_t i = 1; i < shown.size(); ++i) {
            const auto card = this->shown(shown[i]);
            ASSERT_TRUE(card);
            EXPECT_EQ(matches(*card), 0) << "a kevra that does not match the search is still drawn";
        }
        // Escape in the field clears the search and brings every card back.
        m_x->press("Escape");
        ASSERT_TRUE(waitFor([&] { return drawnCards().size() == 3; }, kAnswer)) << "clearing the search did not bring the 3 cards back";
    });

    step("open the account menu, sign out and land at the login window", [&] {
        const auto field = searchField();
        ASSERT_TRUE(field) << "no toolbar to find the account menu in";
        const Rect area = mainArea();
        // The account menu is the toolbar's first item, 8 points in: the 24-point avatar, then
        // its pull-down from 28 points on.
        const Picture before = m_x->shot();
        m_x->click(area.x + 8 + 28 + 60, field->midY());
        std::optional<Rect> menu;
        ASSERT_TRUE(waitFor(
            [&] {
                menu = m_x->shot().differenceBounds(before, { area.x, field->bottom() + 2, area.width / 2, 200 });
                return menu && menu->height >= 22;
            },
            kAnswer))
            << "clicking the account button opened no menu under it";
        pauseUntilStill(*menu);
        // Its one item, "Sign out", is the first row.
        m_x->click(menu->x + 40, menu->y + 4 + 11);
        ASSERT_TRUE(waitFor([&] { return loginFields().size() == 2; }, kAnswer)) << "signing out did not bring the login window back";
    });

    step("sign in again, first with a wrong password, then the right one typed at once", [&] {
        // The wrong password is refused with the login window's red line; the keyboard stays
        // in the password field with its text selected, so the right one typed at once, with
        // no click, replaces it.
        ASSERT_NO_FATAL_FAILURE(signIn("wrong-" + m_run->demoPassword()));
        const Colour refusal = Colour::fromRGB(0xDF4840);
        ASSERT_TRUE(waitFor([&] { return loginFields().size() == 2 && m_x->shot(mainArea()).countNear(mainArea(), refusal, 40) > 30; }, kAnswer))
            << "the wrong password was not refused on the login window";
        pauseUntilStill();
        m_x->type(m_run->demoPassword());
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kStart))
            << "the right password typed after the refusal did not sign in; " << cards.size() << " cards are drawn";
        dashboard = m_x->shot();
    });

    auto editorWindow = [&](const std::string& title) {
        return windowWhere([&](const TopWindow& w) { return w.title == title; });
    };

    step("open a kevra, edit it through the page and close it; it is saved", [&] {
        ASSERT_EQ(cards.size(), 3u);
        const std::string revisionFile = (m_run->serviceFolder() / "kevras" / "demo1" / "revision").string();
        const std::string revisionBefore = readAll(revisionFile);
        const auto first = shown(cards[0]);
        ASSERT_TRUE(first);
        const Rect thumbnail = thumbnailOf(*first);
        m_x->doubleClick(thumbnail.x + 60, thumbnail.y + 40);
        std::optional<TopWindow> editor;
        ASSERT_TRUE(waitFor([&] { return (editor = editorWindow("Welcome to Kevra")).has_value(); }, kStart))
            << "double-clicking the card opened no window titled \"Welcome to Kevra\" (" << layoutSeen() << ")";
        const Rect page = editor->frame;
        ASSERT_TRUE(waitFor([&] { return showsEditorPage(page); }, kStart)) << "the editor window shows no editor page";
        pauseUntilStill(page);
        const Picture loaded = m_x->shot(page);
        // A change through the page: a click into the document and a few words typed.
        m_x->click(page.midX(), page.y + page.height * 2 / 3);
        m_x->type(" Edited on screen");
        ASSERT_TRUE(waitFor([&] { return m_x->shot(page).differingShare(loaded, page) > 0.0005; }, kAnswer))
            << "typing into the editor page changed nothing on it";
        // The words are all on the page, and a moment passes, as it does before a user's hand
        // reaches the close button.
        pauseUntilStill(page);
        testing::e2e::pauseFor(1500ms);
        // The window's close button, which a window manager would draw, on the window that
        // shows the page now.
        editor = editorWindow("Welcome to Kevra");
        ASSERT_TRUE(editor) << "the editor window went away before its close";
        m_x->close(editor->id);
        ASSERT_TRUE(waitFor([&] { return !editorWindow("Welcome to Kevra").has_value(); }, kStart)) << "the editor window did not close";
        auto uploaded = [&] { return readAll(revisionFile) != revisionBefore && !readAll(revisionFile).empty(); };
        if (!waitFor(uploaded, 15s)) {
            // The sync button at the right of the list's header, as a user in a hurry presses it.
            if (const auto button = syncButton())
                m_x->click(button->midX(), button->midY());
        }
        EXPECT_TRUE(waitFor(uploaded, kStart)) << "the service still holds revision " << revisionBefore << " of the edited kevra (" << revisionFile << ")";
        // Its card now reads "MODIFIED JUST NOW", as the reference picture of those words shows.
        const fs::path reference = fs::path(KEVRA_SOURCE_DIR) / "testing/e2e/tests/data/modified-just-now.png";
        const Picture justNow = Picture::readPNG(reference);
        if (justNow.empty()) {
            // The subtitle as drawn now, for whoever makes the reference from a run that got here.
            if (const auto card = shown(cards[0]))
                m_x->shot(subtitleOf(*card)).writePNG(m_output / "modified-just-now.candidate.png");
        }
        ASSERT_FALSE(justNow.empty()) << "no reference picture " << reference << " of \"MODIFIED JUST NOW\"; the subtitle drawn now is in "
                                      << (m_output / "modified-just-now.candidate.png");
        EXPECT_TRUE(waitFor(
            [&] {
                const auto card = shown(cards[0]);
                return card && m_x->shot().find(justNow, subtitleOf(*card)).has_value();
            },
            kAnswer))
            << "the edited kevra's card does not read \"modified just now\"";
        cards = drawnCards();
    });

    step("open another kevra, edit it and close it with Ctrl+W; it is saved", [&] {
        ASSERT_GE(cards.size(), 2u);
        const std::map<std::string, std::string> oids { { "Quarterly review", "demo2" }, { "Field trip", "demo3" }, { "Welcome to Kevra", "demo1" } };
        const auto second = shown(cards[1]);
        ASSERT_TRUE(second);
        const Rect thumbnail = thumbnailOf(*second);
        m_x->doubleClick(thumbnail.x + 60, thumbnail.y + 40);
        std::optional<TopWindow> editor;
        ASSERT_TRUE(waitFor([&] { return (editor = windowWhere([&](const TopWindow& w) { return oids.count(w.title) > 0; })).has_value(); }, kStart))
            << "double-clicking the second card opened no editor window (" << layoutSeen() << ")";
        const std::string title = editor->title;
        const std::string revisionFile = (m_run->serviceFolder() / "kevras" / oids.at(title) / "revision").string();
        const std::string revisionBefore = readAll(revisionFile);
        const Rect page = editor->frame;
        ASSERT_TRUE(waitFor([&] { return showsEditorPage(page); }, kStart)) << "the editor window shows no editor page";
        pauseUntilStill(page);
        const Picture loaded = m_x->shot(page);
        m_x->click(page.midX(), page.y + page.height * 2 / 3);
        m_x->type(" Closed with the keyboard");
        ASSERT_TRUE(waitFor([&] { return m_x->shot(page).differingShare(loaded, page) > 0.0005; }, kAnswer))
            << "typing into the editor page changed nothing on it";
        pauseUntilStill(page);
        testing::e2e::pauseFor(1500ms);
        // File > Close's key: the window does not take it, the main menu closes the window.
        m_x->press("w", { "ctrl" });
        ASSERT_TRUE(waitFor([&] { return !editorWindow(title).has_value(); }, kStart)) << "Ctrl+W did not close the editor window";
        EXPECT_TRUE(mainWindow().has_value()) << "Ctrl+W closed the main window too";
        auto uploaded = [&] { return readAll(revisionFile) != revisionBefore && !readAll(revisionFile).empty(); };
        if (!waitFor(uploaded, 15s)) {
            if (const auto button = syncButton())
                m_x->click(button->midX(), button->midY());
        }
        EXPECT_TRUE(waitFor(uploaded, kStart)) << "the service still holds revision " << revisionBefore << " of the kevra closed with Ctrl+W ("
                                               << revisionFile << ")";
        cards = drawnCards();
    });

    step("present a kevra from its card's present button; Escape brings it back", [&] {
        ASSERT_FALSE(cards.empty());
        const auto first = shown(cards[0]);
        ASSERT_TRUE(first);
        const Rect card = *first;
        m_x->moveTo(card.x + 20, card.y + 20);
        testing::e2e::pauseFor(600ms);
        m_x->click(card.x + 178, card.y + 101);
        std::optional<TopWindow> presenting;
        ASSERT_TRUE(waitFor(
            [&] {
                presenting = windowWhere([&](const TopWindow& w) { return !isMainWindowTitle(w.title) && coversScreen(w); });
                return presenting.has_value();
            },
            kStart))
            << "the present button opened no window in present (full-screen) mode";
        // Escape once the show is on screen.
        const Rect screen = presenting->frame;
        EXPECT_TRUE(waitFor([&] { return showsEditorPage(screen); }, kStart)) << "the presenting window shows no page";
        pauseUntilStill(screen);
        // The page fills the screen: its dark top bar runs along the screen's top edge to
        // both corners, with no band of the window's own white above or beside it.
        const Rect screenArea = m_x->screen();
        const Picture shown = m_x->shot(screenArea);
        for (const Rect corner : { Rect { 0, 0, 200, 6 }, Rect { screenArea.width - 200, 0, 200, 6 } })
            EXPECT_GT(shown.countNear(corner, Colour::fromRGB(0x2d2d2d), 4), 200 * 6 * 3 / 4)
                << "the presenting page does not reach the screen's corner at " << corner.x << "," << corner.y;
        if (underWindowManager()) {
            EXPECT_EQ(presenting->type, "NORMAL") << "the presenting window is of type " << presenting->type;
            expectWindowsNamedAndTyped("while presenting");
        }
        m_x->press("Escape");
        EXPECT_TRUE(waitFor(
            [&] {
                auto same = windowWhere([&](const TopWindow& w) { return w.id == presenting->id; });
                return !same || !coversScreen(*same);
            },
            kAnswer))
            << "Escape did not bring the window out of present mode";
        // Back to the dashboard for the next steps.
        if (auto same = windowWhere([&](const TopWindow& w) { return w.id == presenting->id; })) {
            m_x->close(same->id);
            waitFor([&] { return !windowWhere([&](const TopWindow& w) { return w.id == presenting->id; }).has_value(); }, kStart);
        }
    });

    step("create a new kevra and open it", [&] {
        const Rect area = mainArea();
        const auto field = searchField();
        ASSERT_TRUE(field) << "no toolbar";
        const auto cardsBefore = cards.size();
        const auto storedBefore = storedDescriptors().size();
        const auto serviceBefore = serviceKevraCount();
        // "New kevra" is the blue button amid the toolbar.
        const Rect band { area.x, field->y - 10, area.width, field->height + 20 };
        const auto buttons = m_x->shot(band).blobsOf(band, Colour::fromRGB(0x3181FF), 40, 12);
        ASSERT_FALSE(buttons.empty()) << "no blue \"New kevra\" button in the toolbar";
        const auto windowsBefore = m_x->windows().size();
        m_x->click(buttons.front().midX(), buttons.front().midY());
        std::optional<TopWindow> editor;
        ASSERT_TRUE(waitFor(
            [&] {
                editor = windowWhere([&](const TopWindow& w) { return !isMainWindowTitle(w.title); });
                return editor.has_value() && m_x->windows().size() > windowsBefore;
            },
            kStart))
            << "\"New kevra\" opened no editor window";
        // The new kevra has the default title, and the library keeps it on disk while it is open.
        EXPECT_EQ(editor->title, "Untitled kevra");
        EXPECT_EQ(storedDescriptors().size(), storedBefore + 1) << "the new kevra was not stored";
        const Rect page = editor->frame;
        EXPECT_TRUE(waitFor([&] { return showsEditorPage(page); }, kAnswer)) << "the new kevra's window shows no editor page";
        m_x->close(editor->id);
        ASSERT_TRUE(waitFor([&] { return !windowWhere([&](const TopWindow& w) { return w.id == editor->id; }).has_value(); }, kAnswer))
            << "the new kevra's window did not close";
        // Closed without an edit, the kevra was never saved: it leaves nothing behind, neither a
        // card nor a storage folder, and the service never hears of it.
        EXPECT_TRUE(waitFor([&] { return storedDescriptors().size() == storedBefore; }, kAnswer))
            << storedDescriptors().size() << " kevras are stored, not the " << storedBefore << " before the unsaved new kevra";
        pauseUntilStill();
        EXPECT_EQ((cards = drawnCards()).size(), cardsBefore) << "the unsaved new kevra left a card";
        EXPECT_EQ(serviceKevraCount(), serviceBefore) << "the unsaved new kevra reached the service";
    });

    step("duplicate a kevra from its card's menu", [&] {
        ASSERT_GE(cards.size(), 1u);
        const auto rows = sidebarRows();
        ASSERT_GE(rows.size(), 2u) << "the sidebar shows no \"Synced kevras\" and \"Local kevras\" rows";
        // The selected row's colour, on "Synced kevras" now.
        const Colour selected = m_x->shot(rows.front()).dominant(rows.front());
        const auto storedBefore = storedDescriptors().size();
        const auto serviceBefore = serviceKevraCount();
        const auto last = shown(cards.back());
        ASSERT_TRUE(last);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*last, "Make a copy"));
        // The copy is kept on this machine only: the list moves to "Local kevras", where it is
        // the demo account's one local kevra.
        ASSERT_TRUE(waitFor(
            [&] {
                const auto now = sidebarRows();
                return !now.empty() && m_x->shot(now.back()).dominant(now.back()).near(selected, 24) && (cards = drawnCards()).size() == 1;
            },
            kAnswer))
            << "\"Make a copy\" did not show the copy under \"Local kevras\"; " << cards.size() << " cards are drawn";
        // On disk: one more kevra, titled "Copy of …" and local; the service holds no more kevras.
        EXPECT_EQ(storedDescriptors().size(), storedBefore + 1);
        const auto copy = storedDescriptorHolding("Copy of ");
        ASSERT_TRUE(copy) << "no stored kevra is titled \"Copy of …\"";
        EXPECT_NE(copy->find("\"local\""), std::string::npos) << "the copy is not kept on this machine only: " << *copy;
        EXPECT_EQ(serviceKevraCount(), serviceBefore) << "the local copy reached the service";
    });

    step("rename a kevra from its card's menu", [&] {
        ASSERT_EQ(cards.size(), 1u) << "the walk renames the copy, the one card of \"Local kevras\"";
        const auto last = shown(cards.back());
        ASSERT_TRUE(last);
        const Rect card = *last;
        const Rect title { card.x + 26, card.y + 215, 310, 32 };
        const Picture before = m_x->shot();
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(card, "Rename"));
        testing::e2e::pauseFor(500ms);
        m_x->press("a", { "ctrl" });
        m_x->type("Renamed on screen");
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return m_x->shot().differingShare(before, title) > 0.02; }, kAnswer)) << "the card's title did not change";
        // The user's storage keeps the new title in place of the copy's.
        EXPECT_TRUE(waitFor([&] { return storedDescriptorHolding("Renamed on screen").has_value(); }, kAnswer))
            << "no stored kevra holds the new title \"Renamed on screen\"";
        EXPECT_FALSE(storedDescriptorHolding("Copy of ")) << "the copy's old title is still stored";
        pauseUntilStill();
        const auto renamed = shown(cards.back());
        ASSERT_TRUE(renamed);
        EXPECT_GT(m_x->shot().differingShare(before, title), 0.02) << "the card went back to its old title";
        cards = drawnCards();
    });

    step("delete a kevra from its card's menu through its confirmation", [&] {
        ASSERT_GE(cards.size(), 1u);
        const auto count = cards.size();
        const auto storedBefore = storedDescriptors().size();
        const auto last = shown(cards.back());
        ASSERT_TRUE(last);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*last, "Delete…"));
        // The confirmation sheet: Return answers its first button, the delete.
        ASSERT_TRUE(waitFor([&] { return screenChangedFrom(m_afterMenu, 0.01); }, kAnswer)) << "no confirmation appeared";
        pauseUntilStill();
        // The card is still drawn (where the sheet leaves it uncovered) while the question is open.
        EXPECT_TRUE(holdsCard(m_x->shot(), *last)) << "the kevra went before the confirmation";
        EXPECT_TRUE(storedDescriptorHolding("Renamed on screen")) << "the kevra's files went before the confirmation";
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == count - 1; }, kAnswer))
            << "confirming the delete left " << cards.size() << " cards, not " << count - 1;
        // Its storage folder goes with it.
        EXPECT_TRUE(waitFor([&] { return storedDescriptors().size() == storedBefore - 1 && !storedDescriptorHolding("Renamed on screen"); }, kAnswer))
            << "the deleted kevra is still stored";
    });

    step("switch to Local kevras and see only local kevras drawn", [&] {
        // From the synced list, whatever list the steps before left shown.
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
        const auto synced = drawnCards();
        ASSERT_FALSE(synced.empty()) << "the synced list draws no cards";
        std::vector<Picture> syncedTitles;
        for (const auto& place : synced)
            if (const auto card = shown(place))
                syncedTitles.push_back(m_x->shot().cropped(titleOf(*card)));
        // The kevras kept on this machine only, as the user's storage holds them: none for the
        // demo account, or what the steps before left there.
        const auto local = storedKevras([](const Json::Value& d) { return d["privacy"].asString() == "local"; });
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(false));
        std::vector<Rect> drawn;
        EXPECT_TRUE(waitFor([&] { return (drawn = drawnCards()).size() == local.size(); }, kAnswer))
            << "\"Local kevras\" draws " << drawn.size() << " cards, not the " << local.size() << " local kevras of the user's storage";
        for (const auto& place : drawn) {
            const auto card = shown(place);
            ASSERT_TRUE(card);
            const Picture now = m_x->shot();
            for (const auto& title : syncedTitles)
                EXPECT_FALSE(now.find(title, grown(titleOf(*card), 4)).has_value()) << "a synced kevra's card is drawn under \"Local kevras\"";
        }
        if (local.empty()) {
            // Its empty state: the grid's one-line label ("No kevras here yet") and no card.
            const auto grid = gridArea(m_x->shot(mainArea()));
            ASSERT_TRUE(grid);
            EXPECT_GT(m_x->shot(*grid).count(*grid, [](Colour c) { return !c.near(kWhite, 40); }), 100)
                << "the empty \"Local kevras\" list shows no label";
        }
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
        ASSERT_TRUE(waitFor([&] { return !(cards = drawnCards()).empty(); }, kAnswer)) << "the synced kevras did not come back";
    });

    step("export a kevra as a kvb file through the save panel, then import it from the File menu", [&] {
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
        ASSERT_TRUE(waitFor([&] { return !(cards = drawnCards()).empty(); }, kAnswer)) << "the synced list draws no cards";
        // One of the demo kevras, known by its thumbnail: each has an image in its repository.
        std::optional<Rect> chosen;
        for (auto it = cards.rbegin(); it != cards.rend() && !chosen; ++it) {
            const auto card = shown(*it);
            if (!card)
                continue;
            const Picture now = m_x->shot();
            if (std::any_of(m_demoThumbnails.begin(), m_demoThumbnails.end(), [&](const Picture& sample) { return showsThumbnail(now, *card, sample); }))
                chosen = card;
        }
        ASSERT_TRUE(chosen) << "no card shows one of the demo kevras' thumbnails";
        const Picture title = m_x->shot().cropped(titleOf(*chosen));
        const Picture thumbnail = thumbnailSample(m_x->shot(), *chosen);
        auto exported = [&] {
            std::optional<fs::path> found;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(m_run->home(), error))
                if (entry.path().extension() == ".kvb" && entry.is_regular_file(error) && entry.file_size(error) > 0)
                    found = entry.path();
            return found;
        };
        ASSERT_FALSE(exported()) << "a kvb file is in the home folder before the export";
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*chosen, "Save to file…"));
        ASSERT_TRUE(waitFor([&] { return filePanel().has_value(); }, kAnswer)) << "no save panel appeared";
        pauseUntilStill(*filePanel());
        // The panel shows the home folder and proposes the kevra's title; Return saves.
        m_x->press("Return");
        std::optional<fs::path> file;
        ASSERT_TRUE(waitFor([&] { return (file = exported()).has_value(); }, kStart)) << "no kvb file was written in the home folder " << m_run->home();
        // A whole bundle: the descriptor, the document, the preview, then the media, each
        // stored uncompressed, no folder entries; the document names every media file.
        std::optional<KvbContents> bundle;
        ASSERT_TRUE(waitFor([&] { return (bundle = readKvb(*file)).has_value(); }, kAnswer)) << *file << " is no zip archive";
        ASSERT_GE(bundle->names.size(), 4u) << "the bundle holds no media file";
        EXPECT_EQ(bundle->names[0], "kevra/descriptor.json");
        EXPECT_EQ(bundle->names[1], "kevra/content.xml");
        EXPECT_EQ(bundle->names[2], "kevra/preview.png");
        EXPECT_TRUE(bundle->stored) << "an entry of the bundle is compressed";
        std::map<std::string, std::string> media;
        for (std::size_t i = 3; i < bundle->names.size(); ++i) {
            const std::string& name = bundle->names[i];
            ASSERT_TRUE(name.starts_with("kevra/repo/") && name.size() > 11 && name.back() != '/') << "entry " << name;
            media[name.substr(11)] = bundle->bytes[i];
            EXPECT_NE(bundle->bytes[1].find(name.substr(11)), std::string::npos) << "the document does not name " << name;
        }
        Json::Value descriptor;
        ASSERT_TRUE(Json::Reader().parse(bundle->bytes[0], descriptor)) << "the descriptor is no JSON";
        EXPECT_TRUE(descriptor["lid"].isString() && !descriptor["lid"].asString().empty()) << bundle->bytes[0];
        EXPECT_TRUE(descriptor.isMember("owner")) << bundle->bytes[0];
        const std::string kevraTitle = descriptor["title"].asString();
        EXPECT_FALSE(kevraTitle.empty()) << bundle->bytes[0];
        EXPECT_EQ(file->stem().string(), kevraTitle) << "the file is not named by the kevra's title";
        EXPECT_TRUE(bundle->bytes[2].starts_with("\x89PNG")) << "the preview is no PNG picture";
        pauseUntilStill();
        // File ▸ Import… from the window's menu bar: F10 opens its first menu, Right the next,
        // whose second item Down reaches.
        m_x->press("F10");
        m_x->press("Right");
        m_x->press("Down");
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return filePanel().has_value(); }, kAnswer)) << "File ▸ Import… showed no open panel";
        const Rect panel = *filePanel();
        pauseUntilStill(panel);
        if (underWindowManager()) {
            const auto panelWindow = windowWhere([&](const TopWindow& w) { return w.frame.x == panel.x && w.frame.y == panel.y && w.frame.width == panel.width; });
            ASSERT_TRUE(panelWindow);
            EXPECT_EQ(panelWindow->transientFor, main->id) << "File ▸ Import…'s panel is not transient for the main window";
            expectWindowsNamedAndTyped("with the open panel shown");
        }
        // The open panel lists the home folder: the folder's name, the row up, then its
        // entries, the kvb file the only one; a click opens it.
        m_x->click(panel.x + 120, panel.y + 60 + 11);
        // The file holds a kevra the library already has: the sheet under the toolbar asks
        // what to do, and "Import as New", the middle of its three buttons, imports it anew.
        std::vector<Rect> buttons;
        ASSERT_TRUE(waitFor([&] { return (buttons = sheetButtons()).size() == 3; }, kAnswer))
            << "no sheet \"This kevra is already in your library\" with its three buttons";
        pauseUntilStill();
        buttons = sheetButtons();
        ASSERT_EQ(buttons.size(), 3u);
        m_x->click(buttons[1].midX(), buttons[1].midY());
        // An import as new is a kevra of this machine only: a new local id, no server id,
        // privacy local, the bundle's title; its media in its own repository.
        std::vector<fs::path> imported;
        auto importedKevras = [&] {
            return storedKevras([&](const Json::Value& d) {
                return d["privacy"].asString() == "local" && d["title"].asString() == kevraTitle && d["lid"].asString() != descriptor["lid"].asString()
                    && (!d.isMember("oid") || d["oid"].isNull() || d["oid"].asString().empty());
            });
        };
        ASSERT_TRUE(waitFor([&] { return !(imported = importedKevras()).empty(); }, kStart))
            << "the user's storage holds no local kevra titled \"" << kevraTitle << "\" after the import";
        EXPECT_EQ(imported.size(), 1u);
        const fs::path repository = imported.front().parent_path() / "repos";
        for (const auto& [name, bytes] : media)
            EXPECT_TRUE(folderHoldsBytes(repository, bytes)) << "the bundle's media file " << name << " is not in " << repository;
        // Its card: under "Local kevras", with the exported kevra's title and thumbnail.
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(false));
        EXPECT_TRUE(waitFor(
            [&] {
                for (const auto& place : drawnCards()) {
                    const auto card = shown(place);
                    const Picture now = m_x->shot();
                    if (card && now.find(title, grown(titleOf(*card), 4)).has_value() && showsThumbnail(now, *card, thumbnail))
                        return true;
                }
                return false;
            },
            kStart))
            << "\"Local kevras\" draws no card with the title and thumbnail of the exported kevra";
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
    });

    step("export a demo kevra as a portable kevra and play it with kevra-service stopped", [&] {
        ASSERT_NO_FATAL_FAILURE(chooseSidebarRow(true));
        ASSERT_TRUE(waitFor([&] { return !(cards = drawnCards()).empty(); }, kAnswer)) << "the synced list draws no cards";
        // One of the demo kevras, known by its thumbnail.
        std::optional<Rect> chosen;
        for (auto it = cards.rbegin(); it != cards.rend() && !chosen; ++it) {
            const auto card = shown(*it);
            if (!card)
                continue;
            const Picture now = m_x->shot();
            if (std::any_of(m_demoThumbnails.begin(), m_demoThumbnails.end(), [&](const Picture& sample) { return showsThumbnail(now, *card, sample); }))
                chosen = card;
        }
        ASSERT_TRUE(chosen) << "no card shows one of the demo kevras' thumbnails";
        auto package = [&] {
            std::optional<fs::path> found;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(m_run->home(), error))
                if (entry.path().extension() == ".zip" && entry.is_regular_file(error) && entry.file_size(error) > 0)
                    found = entry.path();
            return found;
        };
        ASSERT_FALSE(package()) << "a zip file is in the home folder before the export";
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*chosen, "Export as portable kevra…"));
        // The platform sheet, Mac chosen as on a first export; Return answers its Export button.
        ASSERT_TRUE(waitFor([&] { return screenChangedFrom(m_afterMenu, 0.01); }, kAnswer)) << "no platform sheet appeared";
        pauseUntilStill();
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return filePanel().has_value(); }, kAnswer)) << "no save panel appeared after the platform sheet";
        pauseUntilStill(*filePanel());
        // The panel shows the home folder and proposes the kevra's title; Return saves.
        m_x->press("Return");
        std::optional<fs::path> file;
        const fs::path unpacked = m_run->home() / "unpacked portable";
        ASSERT_TRUE(waitFor(
            [&] {
                std::error_code error;
                fs::remove_all(unpacked, error);
                return (file = package()).has_value() && unpackZip(*file, unpacked);
            },
            kStart))
            << "no portable package was written in the home folder " << m_run->home();
        // The content folder beside the player: its XML, its descriptor, the picture and the texts' face.
        std::optional<fs::path> xmlFile;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(unpacked, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->path().filename() == "kevra.xml")
                xmlFile = it->path();
        ASSERT_TRUE(xmlFile) << "the package holds no kevra.xml";
        const fs::path content = xmlFile->parent_path();
        EXPECT_EQ(content.parent_path().filename(), "Portable Kevra");
        Json::Value descriptor;
        ASSERT_TRUE(Json::Reader().parse(readAll(content / "kevra.json"), descriptor)) << "the package holds no kevra.json";
        EXPECT_FALSE(descriptor["has_missing_assets"].asBool());
        EXPECT_TRUE(fs::exists(content / "fonts" / "Arimo-Regular.keg")) << "the texts' face is not in the package";
        EXPECT_FALSE(fs::is_empty(content / "images", error)) << "the picture is not in the package";

        // Every text and every path step of the kevra as the user's storage holds it.
        const auto stored = storedKevras([&](const Json::Value& d) { return d["lid"].asString() == descriptor["local_id"].asString(); });
        ASSERT_EQ(stored.size(), 1u) << "the package names no stored kevra: " << readAll(content / "kevra.json");
        const std::string source = readAll(stored.front().parent_path() / "content.xml");
        const std::string converted = readAll(*xmlFile);
        const auto texts = allMatches(source, "<p>([^<]*)</p>");
        EXPECT_GE(texts.size(), 4u) << source;
        for (const auto& text : texts)
            EXPECT_NE(converted.find(">" + text + "<"), std::string::npos) << "kevra.xml lacks the text \"" << text << "\"";
        const auto steps = allMatches(source, "<s obj=\"([^\"]*)\"");
        const std::string path = converted.substr(converted.find("<path>"), converted.find("</path>") - converted.find("<path>"));
        EXPECT_EQ(allMatches(path, "<flyToObject><target><ref value=\"([^\"]*)\"/>"), steps) << "the path's steps differ: " << path;
        EXPECT_EQ(steps.size(), 5u);

        // The player draws the package from the folder alone: kevra-service is stopped meanwhile.
        // It opens on the first step, the title's frame across the window's width; the window is
        // tall, so that the picture below it is in view too.
        const auto service = servicePid(m_run->serviceFolder());
        ASSERT_TRUE(service) << "kevra-service is not running";
        ASSERT_EQ(::kill(*service, SIGSTOP), 0);
        const fs::path shot = m_output / "portable-player.png";
        const std::string command = "HOME='" + m_run->home().string() + "' '" KEVRA_BINARY_DIR "/bin/kevra-player' --headless --frames 90 --size 800x1200 --output '"
            + shot.string() + "' '" + unpacked.string() + "' >'" + (m_output / "portable-player.log").string() + "' 2>&1";
        const int ran = std::system(command.c_str());
        ::kill(*service, SIGCONT);
        ASSERT_EQ(ran, 0) << readAll(m_output / "portable-player.log");
        const Picture drawn = Picture::readPNG(shot);
        ASSERT_FALSE(drawn.empty());
        const Rect all = drawn.area();
        EXPECT_GT(drawn.count(all, [](Colour c) { return !c.near(kWhite, 12); }), all.width * all.height / 20) << "the player drew a blank frame";
        EXPECT_GT(drawn.countNear(all, Colour::fromRGB(0xFFD23F), 30), 200) << "the player drew no picture";
        EXPECT_GT(drawn.countNear(all, Colour::fromRGB(0x1E2A38), 40), 1000) << "the player drew no text";
    });

    step("import a damaged bundle: its alert stays above the main window after a click on it, and Return answers it", [&] {
        // The open panel lists the home folder's kvb files: the damaged one alone.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_run->home(), error))
            if (entry.path().extension() == ".kvb")
                fs::remove(entry.path(), error);
        std::ofstream(m_run->home() / "Damaged.kvb", std::ios::binary) << "PK\x03\x04 this is not the rest of a zip archive";
        const auto shownMain = mainWindow();
        ASSERT_TRUE(shownMain);
        pauseUntilStill();
        m_x->press("F10");
        m_x->press("Right");
        m_x->press("Down");
        m_x->press("Return");
        ASSERT_TRUE(waitFor([&] { return filePanel().has_value(); }, kAnswer)) << "File ▸ Import… showed no open panel";
        const Rect panel = *filePanel();
        pauseUntilStill(panel);
        m_x->click(panel.x + 120, panel.y + 60 + 11);
        std::optional<TopWindow> alert;
        ASSERT_TRUE(waitFor(
            [&] {
                alert = transientOf(shownMain->id);
                return alert && !filePanel() && alert->frame.width != panel.width;
            },
            kAnswer))
            << "no alert came up over the main window for the damaged bundle";
        pauseUntilStill(alert->frame);
        expectWindowsNamedAndTyped("with the import's alert shown");
        if (underWindowManager()) {
            EXPECT_EQ(alert->type, "DIALOG");
        }
        // A click on the main window, away from the alert: the alert stays above it.
        const Rect& m = shownMain->frame;
        const Rect& a = alert->frame;
        const int x = a.x > m.x + 60 ? m.x + 30 : m.x + m.width - 30;
        const int y = m.y + m.height - 30;
        m_x->click(x, y);
        testing::e2e::pauseFor(700ms);
        EXPECT_GT(stackingPlace(alert->id), stackingPlace(shownMain->id)) << "the main window came above its alert";
        // Return presses its default button: the alert goes.
        m_x->press("Return");
        EXPECT_TRUE(waitFor([&] { return stackingPlace(alert->id) < 0; }, kAnswer)) << "Return did not answer the alert";
        fs::remove(m_run->home() / "Damaged.kvb", error);
    });
}

INSTANTIATE_TEST_SUITE_P(, Walk, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "UnderOpenbox" : "BareServer"; });

} // namespace

namespace {

// The application's threads follow the processors it may run on, not the number of its queues:
// at the login window and at the home screen it runs at most its queues' pool's width (the
// processors) and 16 more, Mesa's rasteriser threads aside; on four processors, 20.
class ThreadCount : public Walk {
protected:
    ThreadCount() { m_output = kOutputs / "threads"; }

    // Its own threads' names. Mesa's are left out: its rasterisers "llvmpipe-<n>", its shader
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

    static unsigned processorsOf(pid_t pid)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(pid, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
    }

    void expectAtMost(const std::string& where, std::size_t limit)
    {
        const pid_t pid = applicationProcess();
        ASSERT_NE(pid, 0) << "no process \"kevra\" of this run";
        const auto names = ownThreads(pid);
        std::map<std::string, int> byName;
        for (const auto& name : names)
            ++byName[name];
        std::string list;
        for (const auto& [name, count] : byName)
            list += " " + name + " x" + std::to_string(count);
        std::printf("[ threads ] %s: %zu (at most %zu):%s\n", where.c_str(), names.size(), limit, list.c_str());
        std::fflush(stdout);
        EXPECT_LE(names.size(), limit) << where << ":" << list;
    }

    // The login window, then the home screen after signing in, each counted once it holds still.
    void countAtLoginAndHome(const std::string& run, std::size_t limit)
    {
        ASSERT_TRUE(waitFor([&] { return mainWindow().has_value() && loginFields().size() == 2; }, kStart))
            << run << ": no login window";
        pauseUntilStill();
        ASSERT_NO_FATAL_FAILURE(expectAtMost(run + ", login window", limit));
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_TRUE(waitFor([&] { return !loginFields().empty() ? false : screenChangedFrom(m_loginScreen); }, kStart))
            << run << ": the login window stayed after signing in";
        pauseUntilStill();
        m_x->press("Escape"); // the first run's terms sheet
        ASSERT_TRUE(waitFor([&] { return drawnCards().size() == 3; }, kAnswer)) << run << ": no home screen with the demo account's cards";
        pauseUntilStill();
        ASSERT_NO_FATAL_FAILURE(expectAtMost(run + ", home screen", limit));
    }
};

TEST_P(ThreadCount, IsBoundedByTheProcessorsAtTheLoginWindowAndTheHomeScreen)
{
    const pid_t first = [&] {
        pid_t pid = 0;
        waitFor([&] { return (pid = applicationProcess()) != 0; }, kStart);
        return pid;
    }();
    ASSERT_NE(first, 0) << "no process \"kevra\" of this run";
    const unsigned width = std::max(2u, processorsOf(first));
    ASSERT_NO_FATAL_FAILURE(countAtLoginAndHome("every processor", width + 16));

    // Again on four processors, as `taskset -c 0-3` starts it: what this thread starts inherits
    // its affinity.
    m_run->stop();
    m_run.reset();
    cpu_set_t all, four;
    CPU_ZERO(&all);
    CPU_ZERO(&four);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    for (int cpu = 0; cpu < 4; ++cpu)
        CPU_SET(cpu, &four);
    ASSERT_EQ(sched_setaffinity(0, sizeof four, &four), 0) << "processors 0-3 are not all this process's";
    m_run = std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / "run-four-processors.log");
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_TRUE(m_run->started()) << m_run->failure();
    ASSERT_NO_FATAL_FAILURE(countAtLoginAndHome("taskset -c 0-3", 4 + 16));
}

// On a bare display server only: the window manager makes no threads of the application's.
INSTANTIATE_TEST_SUITE_P(, ThreadCount, ::testing::Values(false), [](const ::testing::TestParamInfo<bool>&) { return "BareServer"; });

} // namespace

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
// is still there.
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
            std::error_code error;
            for (auto it = fs::directory_iterator(folder / "repos", error); !error && it != fs::directory_iterator(); it.increment(error))
                if (it->is_regular_file(error) && !isTemporary(it->path()))
                    files[it->path()] = readAll(it->path());
        }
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

    // The program started again on the same home: signed in still, or signed in again.
    void startAgain(const std::string& name, std::vector<Rect>& cards)
    {
        m_run.reset();
        m_x = std::make_unique<XSession>(m_display.Name());
        m_run = std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / ("run-" + name + ".log"), m_home.path());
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
                return drawnCards().size() == 3;
            },
            kStart))
            << "after " << name << " the program showed neither the login window nor the dashboard";
        if (login) {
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
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kStart))
            << "after " << name << " the dashboard lists " << cards.size() << " kevras, not the demo account's 3";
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
                    if (!wholeDocument(readAll(folder / "content.xml")))
                        broken.push_back(folder / "content.xml");
                    std::error_code error;
                    for (auto it = fs::directory_iterator(folder / "repos", error); !error && it != fs::directory_iterator(); it.increment(error))
                        if (it->is_regular_file(error) && !isTemporary(it->path()) && it->file_size(error) == 0)
                            broken.push_back(it->path());
                }
                return folders.size() == 3 && broken.empty();
            },
            kStart);
        std::string list;
        for (const auto& path : broken)
            list += "\n  " + path.string();
        EXPECT_TRUE(whole) << "after " << name << " the library holds " << documentFolders().size() << " kevras; not whole:" << list
                           << (whole ? std::string() : libraryReport());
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
        ASSERT_NO_FATAL_FAILURE(startAgain("the kill during the download", cards));
        expectNothingLost(before, "the kill during the download");
    });
}

TEST_P(KilledMidWrite, DuringASaveKeepsTheEditSavedBefore)
{
    std::vector<Rect> cards;
    step("sign in with the demo account", [&] {
        ASSERT_TRUE(waitFor([&] { return mainWindow().has_value() && loginFields().size() == 2; }, kStart)) << "no login window";
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_TRUE(waitFor([&] { return !loginFields().empty() ? false : screenChangedFrom(m_loginScreen); }, kStart))
            << "the login window stayed after signing in";
        pauseUntilStill();
        m_x->press("Escape"); // the first run's terms sheet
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
        ASSERT_NO_FATAL_FAILURE(startAgain("the kill during the save", cards));
        expectNothingLost(before, "the kill during the save");
        EXPECT_NE(readAll(*edited).find(kept.substr(1)), std::string::npos) << "started again, the document lost the edit saved before the kill";
    });
}

INSTANTIATE_TEST_SUITE_P(, KilledMidWrite, ::testing::Values(false), [](const ::testing::TestParamInfo<bool>&) { return "BareServer"; });

} // namespace
