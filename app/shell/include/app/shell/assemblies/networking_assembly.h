#pragma once

#include <app/container/assembly_base.h>

// Registers the cookie cache and store, the CSRF token manager, the user agent, the HTTP session manager and the network session; each registration comes with its class.
class NetworkingAssembly final : public AssemblyBase {
public:
    using AssemblyBase::AssemblyBase;
};
