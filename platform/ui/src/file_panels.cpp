#include <platform/ui/file_panels.h>

#include <platform/ui/application.h>
#include <platform/ui/attributed_string.h>
#include <platform/ui/button.h>
#include <platform/ui/panel.h>
#include <platform/ui/view.h>

#include <platform/foundation/files.h>

#include <algorithm>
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

// The panel of this layer's own views: the folder's entries as buttons, a row to go up, and
// the two answers. Saving takes the suggested name in the chosen folder.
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
            double y = 12;
            auto up = Button::withTitle("..", [=](const std::shared_ptr<Control>&) {
                *folder = folder->parent_path();
                refill();
            });
            up->setFrame({ 12, y, 456, 22 });
            content->addSubview(up);
            y += 26;
            std::vector<std::filesystem::directory_entry> entries;
            std::error_code error;
            for (auto& entry : std::filesystem::directory_iterator(*folder, error))
                if (target->showsHiddenFiles() || entry.path().filename().string().rfind('.', 0) != 0)
                    entries.push_back(entry);
            std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.path().filename() < b.path().filename(); });
            for (auto& entry : entries) {
                if (y > 290)
                    break;
                auto path = entry.path();
                bool directory = entry.is_directory();
                auto row = Button::withTitle(path.filename().string() + (directory ? "/" : ""), [=](const std::shared_ptr<Control>&) {
                    if (directory) {
                        *folder = path;
                        refill();
                    } else if (target->isOpenPanel()) {
                        finish(ModalResponse::OK, { path });
                    }
                });
                row->setFrame({ 12, y, 456, 22 });
                content->addSubview(row);
                y += 24;
            }
            auto cancel = Button::withTitle("Cancel", [=](const std::shared_ptr<Control>&) { finish(ModalResponse::Cancel, {}); });
            cancel->setKeyEquivalent(KeyCharacters::Escape);
            cancel->setFrame({ 290, 324, 84, 24 });
            content->addSubview(cancel);
            std::string prompt = target->prompt().empty() ? (target->isOpenPanel() ? "Open" : "Save") : target->prompt();
            auto ok = Button::withTitle(prompt, [=](const std::shared_ptr<Control>&) {
                if (target->isOpenPanel())
                    finish(ModalResponse::OK, { *folder });
                else
                    finish(ModalResponse::OK, { *folder / (target->nameFieldStringValue().empty() ? "Untitled" : target->nameFieldStringValue()) });
            });
            ok->setKeyEquivalent(KeyCharacters::Return);
            ok->setFrame({ 384, 324, 84, 24 });
            content->addSubview(ok);
            w->setContentView(content);
        };
        (*fill)();
        m_fills[window.get()] = fill; // kept while the panel's window lives
        return window;
    }
};

std::shared_ptr<PanelPresenter>& presenterSlot()
{
    static std::shared_ptr<PanelPresenter> presenter = std::make_shared<DialogPresenter>();
    return presenter;
}

} // namespace

std::shared_ptr<PanelPresenter> PanelPresenter::current() { return presenterSlot(); }

void PanelPresenter::setCurrent(std::shared_ptr<PanelPresenter> presenter)
{
    presenterSlot() = presenter ? std::move(presenter) : std::make_shared<DialogPresenter>();
}

} // namespace platform::ui
