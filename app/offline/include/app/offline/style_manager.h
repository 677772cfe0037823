#pragma once

#include <app/offline/style_manager_protocol.h>

#include <platform/reactive/signal.h>

// The style catalogue in its least form: there is no catalogue to fetch yet, so a refresh
// completes at once.
class QVStyleManager final : public QVStyleManagerProtocol {
public:
    using UpdateCommand = platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>;

    std::shared_ptr<UpdateCommand> updateStyleInformationCommand() override
    {
        if (!m_updateCommand)
            m_updateCommand = UpdateCommand::create([](const platform::reactive::Unit&) { return platform::reactive::Signal<platform::reactive::Unit>::empty(); });
        return m_updateCommand;
    }

private:
    std::shared_ptr<UpdateCommand> m_updateCommand;
};
