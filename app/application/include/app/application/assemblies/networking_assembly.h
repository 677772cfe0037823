#pragma once

#include <app/container/assembly_base.h>

// Registers the cookie cache and store, the CSRF token manager, the user agent, the HTTP session
// manager (a new one at each resolution, all over one cookie store) and the network session.
class NetworkingAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
    void assembleWith(Registrar& registrar) override;
};
