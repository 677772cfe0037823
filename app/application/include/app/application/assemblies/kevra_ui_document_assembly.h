#pragma once

#include <app/container/assembly_base.h>
#include <app/dashboard/list/dialogs/conflict_manager.h>
#include <app/editor/host/dezavuradez_window_controller.h>

#include <memory>

class QVURLOpenerProtocol;

// Registers what one open kevra uses: its editor window controller with its browser client,
// its list of page services, its conflict manager, its own network session, the connection
// manager under the document's key, the page's HTTP request utilities; and the process-wide
// document controller, the two storage adapters a document reads its kevra from and the set
// of co-edited kevras.
class KevraUIDocumentAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};

// The editor window opens links in the user's browser through the application's URL opener.
class QVExternalURLOpenerAdapter final : public QVExternalURLOpening {
public:
    explicit QVExternalURLOpenerAdapter(std::shared_ptr<QVURLOpenerProtocol> opener);
    bool openURL(const platform::foundation::URL& url) const override;

private:
    std::shared_ptr<QVURLOpenerProtocol> m_opener;
};
