/*
 * Ties a control to a command: the control's action executes the command, and its enabled state
 * follows the command's.
 */
#include <app/controls/command_binding.h>

#include <platform/reactive/reactive.h>

namespace ui = platform::ui;

platform::reactive::Disposable qv_bindCommand(ui::Control& control, const std::shared_ptr<QVControlCommand>& command)
{
    // A null command clears the action and leaves the enabled state as it was.
    if (!command) {
        control.setOnAction(nullptr);
        return {};
    }
    // The stored action must not keep the command alive.
    std::weak_ptr<QVControlCommand> weakCommand = command;
    control.setOnAction([weakCommand](const auto&) {
        if (auto strong = weakCommand.lock())
            strong->execute();
    });
    std::weak_ptr<ui::Control> weakControl = control.sharedAs<ui::Control>();
    return command->enabled().distinctUntilChanged().subscribe([weakControl](const bool& enabled) {
        if (auto strong = weakControl.lock())
            strong->setEnabled(enabled);
    });
}
