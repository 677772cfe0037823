/*
 * Lets tests check the exact GL calls a back end makes while those calls still reach a real
 * headless context. Recorder::Table() loads the entry points of the current context and returns a
 * table of wrappers that log each call and forward it; the fixture builds its back end over that
 * table. The real table and the log are static, so there is one record per process, and a context
 * has to be current before Table() runs. Tests clear the log just before the step they look at,
 * then search it by call text or read pixels back.
 */
#pragma once

#include "log_capture.h"

#include <kevra/renderer/gl/render_backend_gl.h>
#include <kevra/renderer/gl/resources_gl.h>

#include <platform/gl/context.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace gltest {

using kevra::render::GLFunctions;

// Records every GL call of a back end ("Name(arg,...)") and passes it on to the real
// entry point of the current context.
struct Recorder {
    static inline GLFunctions real;
    static inline std::vector<std::string> calls;

    // Pointers are reduced to "p" or "0" because addresses differ between runs. Enums and integers
    // both come out in decimal, so expected strings must spell an enum as its number.
    template <typename T>
    static std::string Arg(T value)
    {
        if constexpr (std::is_pointer_v<T>)
            return value ? "p" : "0";
        else if constexpr (std::is_floating_point_v<T>) {
            std::ostringstream out;
            out << value;
            return out.str();
        } else
            return std::to_string(static_cast<long long>(value));
    }
    template <typename... A>
    static void Record(const char* name, A... args)
    {
        std::string call = name;
        call += '(';
        // The comma fold runs left to right, so only the first argument goes without a comma:
        // Scissor with 0, 0, 100, 100 becomes "Scissor(0,0,100,100)".
        bool first = true;
        ((call += (first ? "" : ",") + Arg(args), first = false), ...);
        call += ')';
        calls.push_back(call);
    }

    template <typename R, typename... A>
    struct Signature {
        // With the member and the name as template arguments, every instance is a plain static
        // function, whose address can stand in a table of GL function pointers.
        template <auto Member, const char* Name>
        static R Call(A... args)
        {
            Record(Name, args...);
            return (real.*Member)(args...);
        }
    };
    // Declared without a body because it is used only inside decltype, to deduce the return and
    // argument types.
    template <typename R, typename... A>
    static Signature<R, A...> SignatureOf(R (*)(A...));

    // The recording table over the current context's entry points.
    static GLFunctions Table();

    static std::vector<std::string> Named(const std::string& name)
    {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            // Including the opening parenthesis keeps a name from matching a longer one that
            // starts with it.
            if (call.compare(0, name.size() + 1, name + "(") == 0)
                out.push_back(call);
        }
        return out;
    }
    static bool Has(const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
};

// A string literal cannot be a template argument, so each function name gets a constexpr array
// whose address can.
#define KEVRA_GL_NAME(name) inline constexpr char kName##name[] = #name;
KEVRA_GL_FUNCTIONS(KEVRA_GL_NAME)
#undef KEVRA_GL_NAME

inline GLFunctions Recorder::Table()
{
    real = GLFunctions();
    real.Load([](const char* name) { return ::platform::gl::currentProcAddress(name); });
    GLFunctions table;
// An entry point that did not load stays null here too, so the back end sees the same gaps as it
// would without the recorder.
#define KEVRA_GL_WRAP(name)                                                                                            \
    table.name = real.name ? &decltype(SignatureOf(real.name))::template Call<&GLFunctions::name, kName##name> : nullptr;
    KEVRA_GL_FUNCTIONS(KEVRA_GL_WRAP)
#undef KEVRA_GL_WRAP
    return table;
}

// A headless context and a GL 2.1 back end over a recorder, with the frame begun and the
// record emptied.
class GLBackendTest : public ::testing::Test {
protected:
    static constexpr int kSize = 100;

    void SetUp() override
    {
        context = ::platform::gl::createHeadlessContext(kSize, kSize);
        ASSERT_TRUE(context) << "Mesa's EGL should give a headless context";
        backend = std::make_unique<kevra::render::RenderBackendGL21>(Recorder::Table());
        backend->LoadCapabilities();
        backend->SetFramebufferSize(kSize, kSize);
        backend->BeginFrame();
        backend->ResetCachedState();
        backend->SetRenderTarget(nullptr, true);
        Recorder::calls.clear();
    }
    void TearDown() override
    {
        // The back end goes first so that its GL clean-up still has a context to run in.
        backend.reset();
        context.reset();
    }

    // RGBA of the pixel at (x, y) from the top, read through the context.
    std::vector<uint8_t> Pixel(int x, int y) const
    {
        std::vector<uint8_t> pixels = context->readPixels();
        // Rows are top first with four bytes a pixel: in the 100-wide frame, (3, 9) starts at byte
        // (9 * 100 + 3) * 4 = 3612.
        std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(context->width()) + static_cast<std::size_t>(x)) * 4;
        return { pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3] };
    }

    std::unique_ptr<::platform::gl::Context> context;
    std::unique_ptr<kevra::render::RenderBackendGL21> backend;
};

} // namespace gltest
