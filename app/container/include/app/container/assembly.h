#pragma once

#include <memory>

namespace di {

class Container;
class Resolver;

// One area's registrations, run by the assembler.
class Assembly {
public:
    virtual ~Assembly() = default;
    // Registers the area's services with the container being filled.
    virtual void assemble(const std::shared_ptr<Container>& container) = 0;
    // Sent once every assembly of the list has run.
    virtual void loaded(Resolver& resolver) = 0;
};

} // namespace di
