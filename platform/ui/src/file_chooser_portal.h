#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui::portal {

// What a save or open panel asks the desktop's file chooser.
struct ChooserRequest {
    bool save = false;
    std::string parentWindow; // "x11:<xid>", or empty
    std::string title;
    std::string acceptLabel;
    bool modal = true;
    bool multiple = false;
    bool directory = false;
    std::string currentName;
    std::filesystem::path currentFolder;
    std::vector<std::string> types; // extensions without the dot; empty allows any
};

enum class ChooserOutcome { Chosen, Cancelled, Unavailable };

struct ChooserAnswer {
    ChooserOutcome outcome = ChooserOutcome::Unavailable;
    std::vector<std::filesystem::path> files;
};

// One question to org.freedesktop.portal.FileChooser on the session bus, asked from a thread
// of its own; the answer comes once, on the main queue. Unavailable when there is no session
// bus, nobody owns the portal's name, the call fails or is not answered within `answerTime`.
// Cancelling closes the portal's dialog; the answer then is Cancelled.
class ChooserCall {
public:
    static std::shared_ptr<ChooserCall> start(ChooserRequest request, std::chrono::milliseconds answerTime,
        std::function<void(const ChooserAnswer&)> done);
    virtual ~ChooserCall() = default;
    virtual void cancel() = 0;
};

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus where that
// socket exists; empty without one. No bus is ever started for the question.
std::string sessionBusAddress();

// "x11:<xid>" of an SDL window shown on an X server; empty otherwise.
std::string parentWindowHandle(std::uint32_t sdlWindowId);

} // namespace platform::ui::portal
