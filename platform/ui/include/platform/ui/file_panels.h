#pragma once

#include <platform/ui/observation.h>
#include <platform/ui/window.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class OpenPanel;
class SavePanel;

// The choice of a file to save to.
class SavePanel : public Object {
public:
    static std::shared_ptr<SavePanel> savePanel();
    SavePanel();

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    const std::string& message() const { return m_message; }
    void setMessage(std::string message) { m_message = std::move(message); }
    const std::string& prompt() const { return m_prompt; }
    void setPrompt(std::string prompt) { m_prompt = std::move(prompt); }
    const std::string& nameFieldStringValue() const { return m_name; }
    void setNameFieldStringValue(std::string name) { m_name = std::move(name); }
    const std::filesystem::path& directoryURL() const { return m_directory; }
    void setDirectoryURL(std::filesystem::path directory) { m_directory = std::move(directory); }
    // File extensions without the dot; empty allows any.
    const std::vector<std::string>& allowedFileTypes() const { return m_types; }
    void setAllowedFileTypes(std::vector<std::string> types) { m_types = std::move(types); }
    bool canCreateDirectories() const { return m_canCreateDirectories; }
    void setCanCreateDirectories(bool can) { m_canCreateDirectories = can; }
    bool showsHiddenFiles() const { return m_showsHidden; }
    void setShowsHiddenFiles(bool shows) { m_showsHidden = shows; }

    // The chosen file, after an OK answer.
    std::optional<std::filesystem::path> URL() const;
    void setChosenURLs(std::vector<std::filesystem::path> urls) { m_chosen = std::move(urls); }

    // Shown by the current presenter.
    long runModal();
    void beginSheetModalForWindow(const std::shared_ptr<Window>& window, std::function<void(long response)> completion);

    virtual bool isOpenPanel() const { return false; }

protected:
    std::vector<std::filesystem::path> m_chosen;

private:
    std::string m_title;
    std::string m_message;
    std::string m_prompt;
    std::string m_name;
    std::filesystem::path m_directory;
    std::vector<std::string> m_types;
    bool m_canCreateDirectories = true;
    bool m_showsHidden = false;
};

// The choice of files or folders to open.
class OpenPanel final : public SavePanel {
public:
    static std::shared_ptr<OpenPanel> openPanel();

    bool canChooseFiles() const { return m_files; }
    void setCanChooseFiles(bool can) { m_files = can; }
    bool canChooseDirectories() const { return m_directories; }
    void setCanChooseDirectories(bool can) { m_directories = can; }
    bool allowsMultipleSelection() const { return m_multiple; }
    void setAllowsMultipleSelection(bool allows) { m_multiple = allows; }
    bool resolvesAliases() const { return true; }
    const std::vector<std::filesystem::path>& URLs() const { return m_chosen; }
    bool isOpenPanel() const override { return true; }

private:
    bool m_files = true;
    bool m_directories = false;
    bool m_multiple = false;
};

// Where a save panel's name field points: the file to save (in a folder that is there), a
// folder to show instead (the field named one), or, when neither, why in words. The field
// takes a name in the shown folder or a path: "~" is the home, a path not beginning with "/"
// starts in the shown folder. A name without one of `types` (when given) gets the first.
struct SavePlace {
    std::optional<std::filesystem::path> file;
    std::optional<std::filesystem::path> folder;
    std::string refusal;
};
SavePlace savePlaceFor(const std::string& typed, const std::filesystem::path& shownFolder, const std::vector<std::string>& types);

// Shows panels and reports the answer (ModalResponse::OK or Cancel) after setting the panel's
// chosen URLs. Tests install one that answers from a queue; the default shows a dialog of this
// layer's own views.
class PanelPresenter {
public:
    virtual ~PanelPresenter() = default;
    virtual long runModal(SavePanel& panel) = 0;
    virtual void beginSheet(const std::shared_ptr<SavePanel>& panel, const std::shared_ptr<Window>& window,
        std::function<void(long response)> completion) = 0;

    static std::shared_ptr<PanelPresenter> current();
    // Null brings the default back: with a display the desktop's file chooser, else this
    // layer's own panel.
    static void setCurrent(std::shared_ptr<PanelPresenter> presenter);

    // This layer's own panel.
    static std::shared_ptr<PanelPresenter> ownPanels();
    // The desktop's file chooser (the FileChooser portal of the session bus), given the
    // panel's window as its parent; `fallback` shows the panel where no session bus is
    // reachable, no portal answers within `answerTime`, or the portal fails.
    static std::shared_ptr<PanelPresenter> desktopChooser(std::shared_ptr<PanelPresenter> fallback,
        std::chrono::milliseconds answerTime = std::chrono::seconds(3));
};

} // namespace platform::ui
