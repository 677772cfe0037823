#pragma once

#include <app/library/kevra.h>

#include <platform/foundation/user_defaults.h>
#include <platform/ui/button.h>
#include <platform/ui/observation.h>
#include <platform/ui/panel.h>
#include <platform/ui/progress_indicator.h>
#include <platform/ui/text_field.h>
#include <platform/ui/window_controller.h>

#include <memory>
#include <vector>

// The platforms a portable package is made for; also the code the platform sheet ends with.
enum QVPlatformSelectorResult : unsigned {
    QVPlatformSelectorResultNone = 0,
    QVPlatformSelectorResultWindows = 1,
    QVPlatformSelectorResultMac = 2,
    QVPlatformSelectorResultBoth = 3,
};

inline constexpr const char* kQVLastPlatformChoiceKey = "QVLastPlatformChoice";

// The sheet asking which platforms a kevra is exported for as a portable player: one check box
// each, the last confirmed choice restored. It ends with 0 when cancelled, else its result.
// Main thread only.
class QVPlatformSelectorWindowController final : public platform::ui::WindowController {
public:
    static constexpr const char* kInterfaceName = "QVPlatformSelectorWindow";

    struct Outlets {
        std::shared_ptr<platform::ui::TextField> titleLabel, exportToWindowsLabel, exportToMacLabel;
        std::shared_ptr<platform::ui::Button> exportToWindowsButton, exportToMacButton, saveButton, cancelButton;
    };

    // The choice is kept in `defaults`, the standard ones unless given.
    explicit QVPlatformSelectorWindowController(const QVKevra& kevra,
        std::shared_ptr<platform::foundation::UserDefaults> defaults = platform::foundation::UserDefaults::standard());

    const std::shared_ptr<QVKevra>& kevra() const { return m_kevra; }
    QVPlatformSelectorResult result() const { return m_result; }
    Outlets& outlets() { return m_outlets; }

    void windowDidLoad() override;
    // A choice (non-zero) is stored and written at once; then the sheet ends with the code.
    void closeSheetWithReturnCode(long code);
    // Fits the export button to its title, keeping its right edge.
    void adjustSaveButtonFrame();

    // The stored choice, 2 (Mac) unless it is 1, 2 or 3.
    static QVPlatformSelectorResult lastChoice(const platform::foundation::UserDefaults& defaults);

private:
    void updateResult();

    std::shared_ptr<QVKevra> m_kevra;
    std::shared_ptr<platform::foundation::UserDefaults> m_defaults;
    QVPlatformSelectorResult m_result = QVPlatformSelectorResultNone;
    Outlets m_outlets;
    std::vector<platform::ui::ObservationToken> m_observations;
};

// A small panel with a status line, a progress bar and a stop button. Nothing opens it yet.
class QVExportProgressPanel final : public platform::ui::Panel {
public:
    static constexpr const char* kInterfaceName = "QVExportProgressPanel";

    struct Outlets {
        std::shared_ptr<platform::ui::TextField> statusLabel;
        std::shared_ptr<platform::ui::ProgressIndicator> progressIndicator;
        std::shared_ptr<platform::ui::Button> cancelButton;
        // The panel's content.
        std::shared_ptr<platform::ui::View> view;
    };

    // Built from its interface; the stop button shows the "stop_progress" image.
    static std::shared_ptr<QVExportProgressPanel> create();
    QVExportProgressPanel();

    Outlets& outlets() { return m_outlets; }

private:
    Outlets m_outlets;
};

// Registers the sheet's and the panel's builders; done by the classes themselves.
void QVRegisterPlatformSelectorInterfaces();
