// Feeds arbitrary bytes to the document reader, then styles what it read through the cascade:
// both must fail cleanly, never crash or leak. The one-pass parse must also read only what the
// XML library reads, into the library's tree.
#include <core/kdom/calculated_style_block.h>
#include <core/kdom/model.h>
#include <core/kdom/xml/deserialize.h>

#include <platform/base/log_sink.h>

#include "tree_compare.h"
#include "xml/tree.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every rejected input would log; the fuzzer only cares about crashes and leaks.
    platform::base::setLogSink([](platform::base::LogLevel, std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    {
        tinykdom2::xml::Tree plain;
        if (plain.ParsePlain(text.c_str())) {
            tinyxml2::XMLDocument library(true, tinyxml2::PRESERVE_WHITESPACE);
            if (library.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
                __builtin_trap(); // read what the library refuses
            tinykdom2::xml::Tree copied;
            copied.CopyFrom(library);
            if (!kdomtest::treeDifference(plain.Root(), copied.Root()).empty())
                __builtin_trap();
        }
    }
    tinykdom2::Kevra kevra;
    auto result = tinykdom2::xml::Deserialize(text, kevra);
    if (result.IsUnknown() && !result.IsFailed())
        __builtin_trap(); // an unknown document always fails

    // Even a failed read leaves a sound partial model; its rules and objects are fuzzed input too.
    auto cache = tinykdom2::StyleCache::CreateWithDocumentStyle(kevra.GetDocumentStyle());
    for (const auto& object : kevra.GetZObjects())
        object->GetCalculatedStyleBlock(*cache).RenderAllStyles();
    kevra.GetBackground().GetCalculatedStyleBlock(*cache).RenderAllStyles();
    return 0;
}
