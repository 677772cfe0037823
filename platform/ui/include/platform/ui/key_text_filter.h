#pragma once

namespace platform::ui {

// Decides which text-input events of the SDL backend reach the application. A key equivalent
// (Command or Control with a key) is sent as its key-down alone: the text the system may add
// for that same press is dropped. The drop is owed to that press only; the next key-down
// settles it, since most systems send no text for a Control chord at all.
class KeyTextFilter {
public:
    void keyDown(bool equivalent) { m_dropNextText = equivalent; }
    // True when the text should be sent on.
    bool passesText()
    {
        bool passes = !m_dropNextText;
        m_dropNextText = false;
        return passes;
    }

private:
    bool m_dropNextText = false;
};

} // namespace platform::ui
