#pragma once

#include <platform/reactive/command.h>
#include <platform/reactive/disposable.h>
#include <platform/ui/control.h>

#include <memory>

// The command a control runs when clicked: no input, no values of interest.
using QVControlCommand = platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>;

// Binds a command to a control: a click executes it, and the control is enabled only while
// the command can execute. The returned disposable ends the enabled binding; the click stays
// bound until the next binding replaces it.
platform::reactive::Disposable qv_bindCommand(platform::ui::Control& control, const std::shared_ptr<QVControlCommand>& command);
