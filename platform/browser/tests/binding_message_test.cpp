/*
 * Checks how a JSON text becomes a message with a name and an argument list. The parameterised
 * suite feeds one payload per case to the parser and compares only whether a value comes back. A
 * separate test then reads accepted messages to see that names and argument types survive.
 */
#include "binding_message.h"

#include <gtest/gtest.h>

namespace {

using platform::browser::parseBindingMessage;

struct PayloadCase {
    const char* name;
    std::string payload;
    bool accepted;
};

class BindingPayloadTest : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(BindingPayloadTest, TakesOnlyTheDefinedShape)
{
    auto message = parseBindingMessage(GetParam().payload);
    EXPECT_EQ(message.hasValue(), GetParam().accepted);
}

// Each rejected payload departs from the accepted shape in one way. The oversized one wraps 1 <<
// 20 letters in 32 bytes of JSON, 1,048,608 bytes in all, and the deep one nests 40 arrays. The
// lambda's names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Payloads, BindingPayloadTest,
    ::testing::Values(PayloadCase { "name_only", R"({"message":"didLoadViewer"})", true },
        PayloadCase { "with_arguments", R"({"message":"jsEvent","arguments":["x",{"a":1}]})", true },
        PayloadCase { "dotted_name", R"({"message":"editor.save-needed_2"})", true },
        PayloadCase { "not_json", "didLoadViewer", false },
        PayloadCase { "array_root", R"(["didLoadViewer"])", false },
        PayloadCase { "no_name", R"({"arguments":[]})", false },
        PayloadCase { "name_not_text", R"({"message":5})", false },
        PayloadCase { "empty_name", R"({"message":""})", false },
        PayloadCase { "name_with_space", R"({"message":"a b"})", false },
        PayloadCase { "long_name", "{\"message\":\"" + std::string(129, 'a') + "\"}", false },
        PayloadCase { "arguments_not_array", R"({"message":"a","arguments":{}})", false },
        PayloadCase { "extra_key", R"({"message":"a","__proto__":1})", false },
        PayloadCase { "duplicate_key", R"({"message":"a","message":"b"})", false },
        PayloadCase { "trailing_text", R"({"message":"a"} {})", false },
        PayloadCase { "too_deep", "{\"message\":\"a\",\"arguments\":" + std::string(40, '[') + std::string(40, ']') + "}", false },
        PayloadCase { "too_large", "{\"message\":\"a\",\"arguments\":[\"" + std::string(1 << 20, 'x') + "\"]}", false }),
    [](auto& info) { return std::string(info.param.name); });

TEST(BindingMessage, CarriesTheArgumentsAsValues)
{
    auto message = parseBindingMessage(R"({"message":"report","arguments":[3,"four",[5],{"six":true}]})");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->name, "report");
    ASSERT_EQ(message->arguments->GetSize(), 4u);
    EXPECT_EQ(message->arguments->GetInt(0), 3);
    EXPECT_EQ(message->arguments->GetString(1), "four");
    EXPECT_EQ(message->arguments->GetList(2)->GetInt(0), 5);
    EXPECT_TRUE(message->arguments->GetDictionary(3)->GetBool("six"));
    // A message without an arguments key still yields a list, an empty one, so callers need no
    // null check for that case.
    auto bare = parseBindingMessage(R"({"message":"ready"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->arguments->GetSize(), 0u);
}

} // namespace
