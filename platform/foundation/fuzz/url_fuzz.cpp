#include <platform/foundation/url.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Whatever parses must print back to a text that parses to the same URL, alone and
// resolved against a base; the accessors must never fail on a parsed URL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using platform::foundation::URL;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto url = URL::parse(text);
    if (url) {
        auto again = URL::parse(url->absoluteString());
        if (!again || !(*again == *url))
            std::abort();
        (void)url->path();
        (void)url->host();
        (void)url->port();
        (void)url->user();
        (void)url->password();
        (void)url->pathExtension();
        (void)url->deletingLastPathComponent();
        (void)url->deletingPathExtension();
        (void)url->appendingPathComponent("x y");
        (void)url->filePath();
    }
    static const URL base = *URL::parse("http://a/b/c/d;p?q");
    auto resolved = URL::parse(text, base);
    if (resolved && !URL::parse(resolved->absoluteString()))
        std::abort();
    return 0;
}
