/*
 * Builds small XML documents from nested string helpers and checks the result of reading one
 * against a table row. The helpers paste their arguments in unescaped, so callers pass finished
 * markup. A failing row is judged on three things: the failure itself, the message text and the
 * unknown flag.
 */
#pragma once

#include <core/kdom/model.h>
#include <core/kdom/xml/deserialize.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kdomtest {

inline std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(KEVRA_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    // This check is not fatal: for a missing file the test goes on with an empty string.
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string root(const std::string& children) { return "<kevra>" + children + "</kevra>"; }
inline std::string xFields(const std::string& children) { return "<xFields>" + children + "</xFields>"; }
inline std::string zObjects(const std::string& items) { return root("<zObjects><array>" + items + "</array></zObjects>"); }

// A document of one z-object with the given fields.
inline std::string object(const std::string& element, const std::string& fields)
{
    return zObjects("<" + element + ">" + fields + "</" + element + ">");
}

inline std::string id(const std::string& value) { return "<id><string value=\"" + value + "\"/></id>"; }

// One table row: a document and what reading it must report.
struct ReadCase {
    const char* name;
    std::string xml;
    std::string message; // empty: the read succeeds
    bool unknown = false;
    bool prefix = false; // the message only begins with this text
};

inline void expectOutcome(const ReadCase& c, const tinykdom2::xml::DeserializeResult& result)
{
    if (c.message.empty()) {
        EXPECT_FALSE(result.IsFailed()) << result.Message();
        EXPECT_FALSE(result.IsUnknown());
        // A success row ends here, so its unknown and prefix settings have no effect.
        return;
    }
    EXPECT_TRUE(result.IsFailed());
    if (c.prefix) {
        // substr stops at the end of the message, so a message shorter than the expected text
        // fails the comparison instead of throwing.
        EXPECT_EQ(result.Message().substr(0, c.message.size()), c.message) << result.Message();
    } else {
        EXPECT_EQ(result.Message(), c.message);
    }
    EXPECT_EQ(result.IsUnknown(), c.unknown) << result.Message();
}

inline std::string caseName(const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; }

} // namespace kdomtest
