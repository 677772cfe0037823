#pragma once

#include <platform/reactive/command.h>
#include <platform/reactive/disposable.h>
#include <platform/ui/control.h>

#include <memory>

// A control bound to a command: enabled exactly while the command is (told on the main
// thread), and a click executes it with no input.
template <typename Out>
platform::reactive::Disposable qv_bindControlToCommand(const std::shared_ptr<platform::ui::Control>& control,
    const std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, Out>>& command)
{
    std::weak_ptr<platform::ui::Control> weakControl = control;
    std::weak_ptr<platform::reactive::Command<platform::reactive::Unit, Out>> weakCommand = command;
    control->setOnAction([weakCommand](const std::shared_ptr<platform::ui::Control>&) {
        if (auto command = weakCommand.lock())
            command->execute(platform::reactive::Unit {});
    });
    return command->enabled().deliverOnMainThread().subscribe([weakControl](const bool& enabled) {
        if (auto control = weakControl.lock())
            control->setEnabled(enabled);
    });
}
