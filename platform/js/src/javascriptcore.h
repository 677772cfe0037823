#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>

namespace platform::js::detail {

// Every JavaScriptCore function this module calls. The library is opened on first use rather
// than linked: linked, it and everything it pulls in join the dynamic loader's global search
// list, which every symbol lookup at the program's start (and in later dlopens) walks.
#define KEVRA_JAVASCRIPTCORE_FUNCTIONS(X) \
    X(JSContextGetGlobalObject)           \
    X(JSEvaluateScript)                   \
    X(JSGlobalContextCreate)              \
    X(JSGlobalContextRelease)             \
    X(JSObjectCallAsFunction)             \
    X(JSObjectCopyPropertyNames)          \
    X(JSObjectGetProperty)                \
    X(JSObjectGetPropertyAtIndex)         \
    X(JSObjectIsFunction)                 \
    X(JSPropertyNameArrayGetCount)        \
    X(JSPropertyNameArrayGetNameAtIndex)  \
    X(JSPropertyNameArrayRelease)         \
    X(JSStringCreateWithCharacters)       \
    X(JSStringGetCharactersPtr)           \
    X(JSStringGetLength)                  \
    X(JSStringRelease)                    \
    X(JSValueCreateJSONString)            \
    X(JSValueGetType)                     \
    X(JSValueIsArray)                     \
    X(JSValueIsBoolean)                   \
    X(JSValueIsNull)                      \
    X(JSValueIsNumber)                    \
    X(JSValueIsObject)                    \
    X(JSValueIsString)                    \
    X(JSValueIsUndefined)                 \
    X(JSValueMakeBoolean)                 \
    X(JSValueMakeFromJSONString)          \
    X(JSValueMakeNull)                    \
    X(JSValueMakeNumber)                  \
    X(JSValueMakeString)                  \
    X(JSValueMakeUndefined)               \
    X(JSValueProtect)                     \
    X(JSValueToBoolean)                   \
    X(JSValueToNumber)                    \
    X(JSValueToObject)                    \
    X(JSValueToStringCopy)                \
    X(JSValueUnprotect)

struct JavaScriptCore final {
#define KEVRA_JAVASCRIPTCORE_MEMBER(name) decltype(&::name) name = nullptr;
    KEVRA_JAVASCRIPTCORE_FUNCTIONS(KEVRA_JAVASCRIPTCORE_MEMBER)
#undef KEVRA_JAVASCRIPTCORE_MEMBER
};

inline constexpr const char* kJavaScriptCoreLibrary = "libjavascriptcoregtk-4.1.so.0";

// Opens the library once, on the first call from any thread; null when it or one of its
// functions could not be loaded (logged once, the reason kept in javaScriptCoreLoadError).
const JavaScriptCore* loadJavaScriptCore();
const std::string& javaScriptCoreLoadError();

// The loaded table; only for code that runs inside a context that loadJavaScriptCore made.
const JavaScriptCore& jsc();

} // namespace platform::js::detail
