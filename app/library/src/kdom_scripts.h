#pragma once

#include <platform/base/error.h>
#include <platform/foundation/bundle.h>
#include <platform/js/context.h>

#include <string>

// Evaluates one script of the bundle, found by its full file name, in the context; a script
// that is missing, empty or fails is a broken bundle and ends the program.
void loadKDOMScript(platform::js::Context& context, const platform::foundation::Bundle& bundle, const std::string& fileName);

// The error of a failed script call: code -2 with the context's pending exception, when it
// holds one, under "exception".
Error kdomScriptError(const platform::js::Context& context, const char* domain);
