#pragma once

#include <platform/reactive/command.h>

#include <memory>

// The editor's style catalogue as the rest of the application asks it to refresh.
class QVStyleManagerProtocol {
public:
    virtual ~QVStyleManagerProtocol() = default;
    // Built once: refreshes the style catalogue and the deployed styles; takes no input.
    virtual std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>>
    updateStyleInformationCommand() = 0;
};
