/*
 * Opens JavaScriptCore at run time and fills the table of function pointers that the module calls
 * through. load() runs once, fills a local table and publishes it only when each name has
 * resolved; otherwise g_loaded stays null and g_error holds the reason. jsc() returns the table
 * without loading anything, so its pointers are null until loadJavaScriptCore() has succeeded.
 */
#include "javascriptcore.h"

#include <platform/base/log_sink.h>

#include <dlfcn.h>

#include <mutex>

namespace platform::js::detail {

namespace {

JavaScriptCore g_table;
const JavaScriptCore* g_loaded = nullptr;
std::string g_error;
std::once_flag g_once;

std::string lastDlError()
{
    const char* text = dlerror();
    return text ? text : "unknown error";
}

template <typename Function>
bool resolve(void* library, const char* name, Function& out)
{
    // Drops any older error, so that lastDlError() reports this lookup's own.
    dlerror();
    out = reinterpret_cast<Function>(dlsym(library, name));
    if (!out)
        g_error = std::string("cannot find ") + name + " in " + kJavaScriptCoreLibrary + ": " + lastDlError();
    return out != nullptr;
}

void load()
{
    // Local: neither its symbols nor its dependencies' join the global search list.
    void* library = dlopen(kJavaScriptCoreLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        g_error = std::string("cannot load ") + kJavaScriptCoreLibrary + ": " + lastDlError();
    } else {
        JavaScriptCore table;
#define KEVRA_JAVASCRIPTCORE_RESOLVE(name) &&resolve(library, #name, table.name)
        // Expands to one chain of && calls, so the first missing function ends the search and is
        // the one named in g_error.
        bool complete = true KEVRA_JAVASCRIPTCORE_FUNCTIONS(KEVRA_JAVASCRIPTCORE_RESOLVE);
#undef KEVRA_JAVASCRIPTCORE_RESOLVE
        if (complete) {
            g_table = table;
            g_loaded = &g_table;
            return;
        }
        dlclose(library);
    }
    base::logMessage(base::LogLevel::Error, "platform/js: " + g_error);
}

} // namespace

const JavaScriptCore* loadJavaScriptCore()
{
    std::call_once(g_once, load);
    return g_loaded;
}

const std::string& javaScriptCoreLoadError()
{
    loadJavaScriptCore();
    return g_error;
}

const JavaScriptCore& jsc() { return g_table; }

} // namespace platform::js::detail
