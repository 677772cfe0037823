/*
 * Gives the editor window collaborators that do nothing or answer from plain vectors, which a test
 * fills beforehand or reads afterwards.
 */
#pragma once

#include <app/editor/host/dezavuradez_window_controller.h>

#include <algorithm>
#include <string>
#include <vector>

// The editor window's neighbours that the window tests do not exercise, and the URL opener
// that records what it is asked to open.
namespace editor_window_test {

class NoFonts final : public QVFontSourceProtocol {
public:
    bool isFontURL(const URL&) override { return false; }
    platform::reactive::Signal<std::filesystem::path> urlForFontFileNamed(const std::string&) override
    {
        // Completes without a value, so a subscriber learns that there is no font file instead of
        // waiting.
        return platform::reactive::Signal<std::filesystem::path>::empty();
    }
};

class CoeditSessions final : public QVCoeditSessionManagerProtocol {
public:
    // The test edits the list directly; a duplicate id changes nothing, as any count above zero is
    // a yes.
    bool containsID(const std::string& oid) const override { return std::count(ids.begin(), ids.end(), oid) > 0; }
    std::vector<std::string> ids;
};

class NoConflicts final : public QVConflictManagerProtocol {
public:
    // None of the three calls reports back to the delegate passed in.
    void saveACopyOfKevra(const std::shared_ptr<const QVKevra>&, const std::shared_ptr<QVConflictManagerDelegate>&) override { }
    void discardMyChangesOfKevra(const std::shared_ptr<const QVKevra>&, const std::shared_ptr<QVConflictManagerDelegate>&) override { }
    void keepMyVersionOfKevra(const std::shared_ptr<const QVKevra>&, const std::shared_ptr<QVConflictManagerDelegate>&) override { }
};

class RecordingOpener final : public QVExternalURLOpening {
public:
    bool openURL(const URL& url) const override
    {
        opened.push_back(url.absoluteString());
        return true;
    }
    // Mutable because openURL is const yet has to record; it reports success for each URL.
    mutable std::vector<std::string> opened;
};

} // namespace editor_window_test
