#include <platform/ui/file_panels.h>

#include <platform/ui/application.h>
#include <platform/ui/attributed_string.h>
#include <platform/ui/button.h>
#include <platform/ui/panel.h>
#include <platform/ui/scroll_view.h>
#include <platform/ui/text_field.h>
#include <platform/ui/view.h>

#include <platform/dispatch/queue.h>
#include <platform/foundation/files.h>

#include "backends.h"
#include "file_chooser_portal.h"
#include "quit_pending.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace platform::ui {

std::shared_ptr<SavePanel> SavePanel::savePanel() { return std::make_shared<SavePanel>(); }
SavePanel::SavePanel() = default;

std::shared_ptr<OpenPanel> OpenPanel::openPanel() { return std::make_shared<OpenPanel>(); }

std::optional<std::filesystem::path> SavePanel::URL() const
{
    if (m_chosen.empty())
        return std::nullopt;
    return m_chosen.front();
}

long SavePanel::runModal()
{
    return PanelPresenter::current()->runModal(*this);
}

void SavePanel::beginSheetModalForWindow(const std::shared_ptr<Window>& window, std::function<void(long)> completion)
{
    PanelPresenter::current()->beginSheet(std::static_pointer_cast<SavePanel>(shared_from_this()), window, std::move(completion));
}

namespace {

bool hasAllowedType(const std::filesystem::path& path, const std::vector<std::string>& types)
{
    if (types.empty())
        return true;
    std::string extension = path.extension().string();
    if (extension.empty())
        return false;
    extension.erase(0, 1);
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    return std::any_of(types.begin(), types.end(), [&](const std::string& type) { return lower(type) == lower(extension); });
}

// The entries a panel lists, by name: every folder, and the files it may answer with (an open
// panel's files only where files may be chosen, and only of the allowed types).
std::vector<std::filesystem::directory_entry> shownEntries(const std::filesystem::path& folder, const SavePanel& panel)
{
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code error;
    for (auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!panel.showsHiddenFiles() && entry.path().filename().string().rfind('.', 0) == 0)
            continue;
        if (!entry.is_directory(error)) {
            if (panel.isOpenPanel() && !static_cast<const OpenPanel&>(panel).canChooseFiles())
                continue;
            if (panel.isOpenPanel() && !hasAllowedType(entry.path(), panel.allowedFileTypes()))
                continue;
        }
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

// The name a panel proposes is a file's name: a path separator in it (a title such as "Q1/Q2")
// would point into a folder that need not exist.
std::string proposedName(std::string name)
{
    std::replace(name.begin(), name.end(), '/', '-');
    if (name.empty() || name == "." || name == "..")
        return "Untitled";
    return name;
}

} // namespace

SavePlace savePlaceFor(const std::string& typed, const std::filesystem::path& shownFolder, const std::vector<std::string>& types)
{
    namespace fs = std::filesystem;
    SavePlace place;
    if (typed.empty()) {
        place.refusal = "Type a name for the file.";
        return place;
    }
    if (typed.find('\0') != std::string::npos) {
        place.refusal = "A file's name cannot hold a zero byte.";
        return place;
    }
    // "~" is the home, as in a shell; any other path is the folder's own or absolute.
    fs::path path;
    if (typed == "~" || typed.rfind("~/", 0) == 0)
        path = platform::foundation::homeDirectory() / typed.substr(std::min<std::size_t>(typed.size(), 2));
    else if (typed.front() == '/')
        path = typed;
    else
        path = shownFolder / typed;
    path = path.lexically_normal();
    std::error_code error;
    // A folder named (or a path ending in "/") is shown, for the name to be typed there.
    const bool namesFolder = typed.back() == '/' || typed == "~" || fs::is_directory(path, error);
    if (namesFolder) {
        fs::path folder = path;
        if (folder.has_filename() == false && folder.has_parent_path() && folder != folder.root_path())
            folder = folder.parent_path();
        if (fs::is_directory(folder, error))
            place.folder = folder;
        else
            place.refusal = "There is no folder “" + folder.string() + "”.";
        return place;
    }
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        place.refusal = "“" + typed + "” cannot be the name of a file.";
        return place;
    }
    // A name without one of the allowed types gets the first, as its file must.
    if (!types.empty() && !hasAllowedType(name, types))
        name += "." + types.front();
    // The longest name a folder of this system holds.
    if (name.size() > 255) {
        place.refusal = "The name is too long for a file: at most 255 bytes, this one has " + std::to_string(name.size()) + ".";
        return place;
    }
    const fs::path folder = path.parent_path();
    if (!fs::is_directory(folder, error)) {
        // Named as the user typed it: the whole path would not fit beside the buttons.
        const std::string typedFolder = fs::path(typed).parent_path().string();
        place.refusal = "There is no folder “" + (typedFolder.empty() ? folder.string() : typedFolder) + "”.";
        return place;
    }
    place.file = folder / name;
    return place;
}

namespace {

// The panel of this layer's own views: the folder it shows, for a save the name field (the
// suggested name to start with), a row to go up, the folder's entries as buttons in a scroll
// view, and the two answers. Saving takes the name in the field in the shown folder, or the path
// it holds (`savePlaceFor`).
class DialogPresenter final : public PanelPresenter {
public:
    std::map<const Window*, std::shared_ptr<std::function<void()>>> m_fills;

    long runModal(SavePanel& panel) override
    {
        auto window = build(panel, nullptr);
        long response = Application::shared()->runModalForWindow(window);
        return response;
    }

    void beginSheet(const std::shared_ptr<SavePanel>& panel, const std::shared_ptr<Window>& parent, std::function<void(long)> completion) override
    {
        auto window = build(*panel, parent);
        parent->beginSheet(window, [panel, completion = std::move(completion)](long response) {
            if (completion)
                completion(response);
        });
    }

private:
    class Content final : public View {
    public:
        using View::View;
        bool isFlipped() const override { return true; }
        void drawRect(GraphicsContext& context, const Rect& dirty) override
        {
            context.setFillColor(Color::windowBackgroundColor());
            context.fillRect(dirty);
        }
    };

    std::shared_ptr<Window> build(SavePanel& panel, const std::shared_ptr<Window>& parent)
    {
        auto window = Panel::create({ 0, 0, 480, 360 }, WindowStyleMask::Titled);
        window->setTitle(panel.title());
        // Without a folder of its own the panel starts in the user's home, never in the
        // process's working folder, which may be anything (a source tree, the root).
        auto folder = std::make_shared<std::filesystem::path>(
            panel.directoryURL().empty() ? platform::foundation::homeDirectory() : panel.directoryURL());
        std::weak_ptr<Window> weakWindow = window;
        std::weak_ptr<Window> weakParent = parent;
        SavePanel* target = &panel;
        auto finish = [weakWindow, weakParent, target](long response, std::vector<std::filesystem::path> chosen) {
            target->setChosenURLs(std::move(chosen));
            if (auto p = weakParent.lock())
                p->endSheet(weakWindow.lock(), response);
            else
                Application::shared()->stopModalWithCode(response);
        };
        // The name typed so far survives moving between folders.
        auto nameShown = std::make_shared<std::optional<std::string>>();
        auto refusal = std::make_shared<std::string>();
        auto fill = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weakFill = fill;
        auto refill = [weakFill] {
            if (auto f = weakFill.lock())
                (*f)();
        };
        *fill = [=]() {
            auto w = weakWindow.lock();
            if (!w)
                return;
            auto content = std::make_shared<Content>(Rect { 0, 0, 480, 360 });
            // Where the answer goes: the folder shown, and for a save the file's name in it.
            auto place = TextField::labelWithString(folder->string());
            place->setFrame({ 12, 10, 456, 20 });
            content->addSubview(place);
            double y = 34;
            std::shared_ptr<TextField> name;
            if (!target->isOpenPanel()) {
                auto label = TextField::labelWithString("Save As:");
                label->setFrame({ 12, y + 2, 70, 20 });
                content->addSubview(label);
                name = TextField::textFieldWithString(nameShown->value_or(proposedName(target->nameFieldStringValue())));
                name->setFrame({ 86, y, 382, 22 });
                name->setAccessibilityIdentifier("saveAsName");
                content->addSubview(name);
                y += 28;
            }
            auto keepName = [=] {
                if (name)
                    *nameShown = name->stringValue();
                refusal->clear();
            };
            auto up = Button::withTitle("..", [=](const std::shared_ptr<Control>&) {
                keepName();
                *folder = folder->parent_path();
                refill();
            });
            up->setFrame({ 12, y, 456, 22 });
            content->addSubview(up);
            y += 26;
            // The folder's entries scroll, so that none of them is out of reach.
            const std::vector<std::filesystem::directory_entry> entries = shownEntries(*folder, *target);
            auto list = std::make_shared<Content>(Rect { 0, 0, 440, std::max(24.0 * double(entries.size()), 316 - y) });
            double row = 0;
            for (auto& entry : entries) {
                auto path = entry.path();
                bool directory = entry.is_directory();
                auto button = Button::withTitle(path.filename().string() + (directory ? "/" : ""), [=](const std::shared_ptr<Control>&) {
                    if (directory) {
                        keepName();
                        *folder = path;
                        refill();
                    } else if (target->isOpenPanel()) {
                        finish(ModalResponse::OK, { path });
                    } else if (name) {
                        // A click on a file proposes its name, as a save over it.
                        name->setStringValue(path.filename().string());
                    }
                });
                button->setFrame({ 0, row, 440, 22 });
                list->addSubview(button);
                row += 24;
            }
            auto scroll = ScrollView::create({ 12, y, 456, 316 - y });
            scroll->setHasVerticalScroller(true);
            scroll->setBorderless(true);
            scroll->setDrawsBackground(false);
            scroll->setDocumentView(list);
            content->addSubview(scroll);
            auto cancel = Button::withTitle("Cancel", [=](const std::shared_ptr<Control>&) { finish(ModalResponse::Cancel, {}); });
            cancel->setKeyEquivalent(KeyCharacters::Escape);
            cancel->setFrame({ 290, 324, 84, 24 });
            content->addSubview(cancel);
            // Why the name typed cannot be saved, in words, beside the buttons.
            if (!refusal->empty()) {
                auto why = TextField::labelWithString(*refusal);
                why->setTextColor(Color::fromHex(0xB3261E));
                why->setFrame({ 12, 326, 270, 20 });
                why->cell()->setLineBreakMode(LineBreakMode::TruncatingMiddle);
                why->setToolTip(*refusal);
                why->setAccessibilityIdentifier("panelRefusal");
                content->addSubview(why);
            }
            std::string prompt = target->prompt().empty() ? (target->isOpenPanel() ? "Open" : "Save") : target->prompt();
            auto ok = Button::withTitle(prompt, [=](const std::shared_ptr<Control>&) {
                if (target->isOpenPanel()) {
                    finish(ModalResponse::OK, { *folder });
                    return;
                }
                // The field takes a name in the shown folder or a path: the file goes where
                // it says, into a folder that is there, or the panel says why it cannot.
                const SavePlace place = savePlaceFor(name->stringValue(), *folder, target->allowedFileTypes());
                if (place.file) {
                    finish(ModalResponse::OK, { *place.file });
                    return;
                }
                *refusal = place.refusal;
                // A refused name stays in the field, to be put right.
                *nameShown = name->stringValue();
                if (place.folder) {
                    *folder = *place.folder;
                    *nameShown = proposedName(target->nameFieldStringValue());
                }
                refill();
            });
            ok->setKeyEquivalent(KeyCharacters::Return);
            ok->setFrame({ 384, 324, 84, 24 });
            // An open panel answers with a folder only where folders may be chosen; its files
            // open with a click on their row.
            if (target->isOpenPanel() && !static_cast<const OpenPanel*>(target)->canChooseDirectories())
                ok->setEnabled(false);
            content->addSubview(ok);
            w->setContentView(content);
            if (name)
                name->selectText();
        };
        (*fill)();
        m_fills[window.get()] = fill; // kept while the panel's window lives
        return window;
    }
};

// The desktop's file chooser through the portal, and `fallback` where none answers. While the
// chooser is up the application takes no clicks or keys in the windows it stands in front of:
// every window for a modal run, the parent for a sheet.
class PortalPresenter final : public PanelPresenter {
public:
    PortalPresenter(std::shared_ptr<PanelPresenter> fallback, std::chrono::milliseconds answerTime)
        : m_fallback(std::move(fallback))
        , m_answerTime(answerTime)
    {
    }

    long runModal(SavePanel& panel) override
    {
        auto app = Application::shared();
        auto parent = app->keyWindow() ? app->keyWindow() : app->mainWindow();
        auto answer = std::make_shared<std::optional<portal::ChooserAnswer>>();
        auto call = portal::ChooserCall::start(requestFor(panel, parent.get()), m_answerTime,
            [answer](const portal::ChooserAnswer& got) { *answer = got; });
        auto guard = refuseInput(nullptr);
        // A nested loop like a modal session's, which a pending quit ends too.
        auto ended = [&] { return answer->has_value() || quitIsPending(*app); };
        auto queue = platform::dispatch::mainQueue();
        while (!ended())
            queue->runNestedUntil(ended, platform::dispatch::seconds(3600));
        app->removeMonitor(guard);
        if (!answer->has_value()) {
            call->cancel();
            return ModalResponse::Abort;
        }
        if ((*answer)->outcome == portal::ChooserOutcome::Unavailable)
            return m_fallback->runModal(panel);
        return take(panel, **answer);
    }

    void beginSheet(const std::shared_ptr<SavePanel>& panel, const std::shared_ptr<Window>& window, std::function<void(long)> completion) override
    {
        auto guard = std::make_shared<std::shared_ptr<Object>>(refuseInput(window));
        std::weak_ptr<Window> weakWindow = window;
        auto fallback = m_fallback;
        portal::ChooserCall::start(requestFor(*panel, window.get()), m_answerTime,
            [panel, weakWindow, fallback, guard, completion = std::move(completion)](const portal::ChooserAnswer& answer) {
                Application::shared()->removeMonitor(*guard);
                auto window = weakWindow.lock();
                if (answer.outcome == portal::ChooserOutcome::Unavailable && window && !window->isClosed()) {
                    fallback->beginSheet(panel, window, completion);
                    return;
                }
                long response = take(*panel, answer);
                if (completion)
                    completion(response);
            });
    }

private:
    static portal::ChooserRequest requestFor(const SavePanel& panel, const Window* parent)
    {
        portal::ChooserRequest request;
        request.save = !panel.isOpenPanel();
        if (parent)
            if (auto id = sdlWindowIdOf(*parent))
                request.parentWindow = portal::parentWindowHandle(*id);
        request.title = !panel.title().empty() ? panel.title() : panel.isOpenPanel() ? "Open" : "Save";
        request.acceptLabel = panel.prompt();
        request.types = panel.allowedFileTypes();
        request.currentName = proposedName(panel.nameFieldStringValue());
        request.currentFolder = panel.directoryURL().empty() ? platform::foundation::homeDirectory() : panel.directoryURL();
        if (panel.isOpenPanel()) {
            const auto& open = static_cast<const OpenPanel&>(panel);
            request.currentName.clear();
            request.multiple = open.allowsMultipleSelection();
            request.directory = open.canChooseDirectories() && !open.canChooseFiles();
        }
        return request;
    }

    // The panel's answer from the chooser's.
    static long take(SavePanel& panel, const portal::ChooserAnswer& answer)
    {
        if (answer.outcome != portal::ChooserOutcome::Chosen || answer.files.empty()) {
            panel.setChosenURLs({});
            return ModalResponse::Cancel;
        }
        std::vector<std::filesystem::path> chosen = answer.files;
        if (!panel.isOpenPanel()) {
            chosen.resize(1);
            // A name without one of the allowed types gets the first, as with the own panel.
            if (!hasAllowedType(chosen.front(), panel.allowedFileTypes()))
                chosen.front() += "." + panel.allowedFileTypes().front();
        }
        panel.setChosenURLs(std::move(chosen));
        return ModalResponse::OK;
    }

    // Swallows clicks and keys for `window` (every window when null) until removed.
    static std::shared_ptr<Object> refuseInput(const std::shared_ptr<Window>& window)
    {
        constexpr std::uint64_t refused = EventMask::LeftMouseDown | EventMask::LeftMouseUp | EventMask::RightMouseDown
            | EventMask::RightMouseUp | EventMask::of(EventType::OtherMouseDown) | EventMask::of(EventType::OtherMouseUp) | EventMask::KeyDown
            | EventMask::KeyUp | EventMask::LeftMouseDragged | EventMask::ScrollWheel;
        std::weak_ptr<Window> weak = window;
        const bool all = window == nullptr;
        return Application::shared()->addLocalMonitorForEvents(refused, [weak, all](const Event& event) -> std::optional<Event> {
            auto app = Application::shared();
            auto target = event.isKey() ? app->keyWindow() : event.window();
            auto shielded = weak.lock();
            if (all || (target && shielded && (target == shielded || target->sheetParent() == shielded))) {
                if (event.isMouseDown())
                    app->beep();
                return std::nullopt;
            }
            return event;
        });
    }

    std::shared_ptr<PanelPresenter> m_fallback;
    std::chrono::milliseconds m_answerTime;
};

std::shared_ptr<PanelPresenter> defaultPresenter()
{
    auto own = std::make_shared<DialogPresenter>();
    if (isHeadless())
        return own;
    return std::make_shared<PortalPresenter>(own, std::chrono::seconds(3));
}

std::shared_ptr<PanelPresenter>& presenterSlot()
{
    static std::shared_ptr<PanelPresenter> presenter = defaultPresenter();
    return presenter;
}

} // namespace

std::shared_ptr<PanelPresenter> PanelPresenter::current() { return presenterSlot(); }

void PanelPresenter::setCurrent(std::shared_ptr<PanelPresenter> presenter)
{
    presenterSlot() = presenter ? std::move(presenter) : defaultPresenter();
}

std::shared_ptr<PanelPresenter> PanelPresenter::ownPanels() { return std::make_shared<DialogPresenter>(); }

std::shared_ptr<PanelPresenter> PanelPresenter::desktopChooser(std::shared_ptr<PanelPresenter> fallback, std::chrono::milliseconds answerTime)
{
    return std::make_shared<PortalPresenter>(fallback ? std::move(fallback) : ownPanels(), answerTime);
}

} // namespace platform::ui
