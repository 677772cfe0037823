// Renders a registered interface to a PNG, so a window can be looked at without a display:
//   ui-shot NAME [-o out.png] [--size WxH] [--include-sheets]
//   ui-shot --list
#include <platform/ui/application.h>
#include <platform/ui/backend.h>
#include <platform/ui/image.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace platform::ui;

// Exit status is 0 on success or after a listing, 1 when building, rendering or writing fails, and
// 2 for bad usage.
int main(int argc, char** argv)
{
    // Bound to this thread because the drain further down runs the queue from here.
    platform::dispatch::mainQueue()->bindToCurrentThread();
    useHeadlessBackend();
    std::string name, out, size;
    bool sheets = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--list") {
            // Listing ends the run at once, so arguments after --list are not looked at.
            for (auto& n : InterfaceBuilders::shared().names())
                std::printf("%s\n", n.c_str());
            return 0;
        }
        // The value must follow as its own argument. A trailing -o or --size fails this test,
        // starts with a dash and so ends in the usage message. If NAME is repeated, the last one
        // wins.
        if (a == "-o" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--size" && i + 1 < argc)
            size = argv[++i];
        else if (a == "--include-sheets")
            sheets = true;
        else if (!a.empty() && a[0] != '-')
            name = a;
        else {
            std::fprintf(stderr, "usage: ui-shot NAME [-o out.png] [--size WxH] [--include-sheets] | --list\n");
            return 2;
        }
    }
    if (name.empty()) {
        std::fprintf(stderr, "usage: ui-shot NAME [-o out.png] [--size WxH] [--include-sheets] | --list\n");
        return 2;
    }
    if (out.empty())
        out = name + ".png";
    try {
        auto result = InterfaceBuilders::shared().build(name);
        auto window = result.window;
        // A builder that yields only a view gets a window of the view's size, with each side at
        // least 1, so a 0 x 40 view gets a 1 x 40 window.
        if (!window && result.view) {
            Rect frame = result.view->frame();
            window = Window::create({ 0, 0, std::max(1.0, frame.width()), std::max(1.0, frame.height()) });
            window->setContentView(result.view);
        }
        if (!window) {
            std::fprintf(stderr, "%s made neither a window nor a view\n", name.c_str());
            return 1;
        }
        // Both numbers must parse and be positive: 800x600 resizes the content, while 800 or 0x600
        // leaves the built size.
        int w = 0, h = 0;
        if (!size.empty() && std::sscanf(size.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0)
            window->setContentSize({ double(w), double(h) });
        window->makeKeyAndOrderFront();
        // Work already queued on the main queue runs before the render, otherwise the image would
        // lack its effects.
        platform::dispatch::mainQueue()->drain();
        auto image = window->renderToImage(sheets);
        if (auto written = image->writePNG(out); !written) {
            std::fprintf(stderr, "could not write %s\n", out.c_str());
            return 1;
        }
        std::printf("%s: %d x %d pixels\n", out.c_str(), image->pixelWidth(), image->pixelHeight());
    } catch (const platform::base::AssertionFailure& failure) {
        std::fprintf(stderr, "%s\n", failure.loggedMessage().c_str());
        return 1;
    }
    return 0;
}
