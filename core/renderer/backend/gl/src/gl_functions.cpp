/*
 * Fills the function table by expanding the entry point list into a lookup, a null check and an
 * error message for each name.
 */
#include <kevra/renderer/gl/gl_functions.h>

#include <kevra/foundation/log.h>

#include <cstring>

namespace kevra::render {

bool GLFunctions::Load(const Loader& loader)
{
    // A miss clears this but does not stop the expansion, so one call logs every missing function,
    // not just the first.
    bool complete = true;
#define KEVRA_GL_LOAD(name)                                                                                            \
    name = reinterpret_cast<decltype(name)>(loader("gl" #name));                                                       \
    if (!name && std::strcmp(#name, "DrawElementsBaseVertex") != 0) {                                                  \
        LogError("GLFunctions::Load: no entry point gl%s", #name);                                                     \
        complete = false;                                                                                              \
    }
    KEVRA_GL_FUNCTIONS(KEVRA_GL_LOAD)
#undef KEVRA_GL_LOAD
    return complete;
}

} // namespace kevra::render
