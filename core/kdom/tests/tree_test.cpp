// The one-pass parse against the XML library: where it reads a document it must build the
// library's tree, and everything else must go to the library with the library's answer.
#include "reader_support.h"
#include "tree_compare.h"
#include "xml/tree.h"

#include <tinyxml2.h>

#include <filesystem>

using namespace tinykdom2;

namespace {

// One document, with the answer expected from ParsePlain. What the library makes of it is not
// recorded here: expectSameAsTheLibrary asks the library itself.
struct TreeCase {
    // Also serves as the name of the generated test, so it must be unique and use only letters,
    // digits and underscores.
    const char* name;
    std::string xml;
    bool plain; // the one-pass parse reads it
};

// Builds depth elements inside one another, without text: nested(2) is <e><e></e></e>.
std::string nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

// Parses with both and compares; the library's tree is the expected one.
void expectSameAsTheLibrary(const std::string& text, const char* name)
{
    SCOPED_TRACE(name);
    // Entities are processed and white space is kept, so the reference tree holds the text that
    // the trees under test must hold.
    tinyxml2::XMLDocument library(true, tinyxml2::PRESERVE_WHITESPACE);
    const bool parsed = library.Parse(text.c_str()) == tinyxml2::XML_SUCCESS;
    xml::Tree copied;
    if (parsed)
        copied.CopyFrom(library);

    // ParsePlain may decline a document, which is no failure here. If it accepts one, the library
    // must accept it too and the trees must match; TreeTest checks separately which documents it
    // accepts.
    xml::Tree plain;
    if (plain.ParsePlain(text.c_str())) {
        ASSERT_TRUE(parsed) << "read what the library refuses: " << library.ErrorStr();
        EXPECT_EQ(kdomtest::treeDifference(plain.Root(), copied.Root()), "");
    }

    // Parse has to agree with the library whichever way it reads the text: the same success, then
    // the same tree or the same error message.
    xml::Tree tree;
    std::string message;
    // A failed ASSERT leaves this helper but not its caller, so a loop over several documents goes
    // on to the next one.
    ASSERT_EQ(tree.Parse(text.c_str(), message), parsed) << message;
    if (parsed)
        EXPECT_EQ(kdomtest::treeDifference(tree.Root(), copied.Root()), "");
    else
        EXPECT_EQ(message, xml::ParseErrorMessage(library));
}

} // namespace

class TreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeTest, BuildsTheLibrarysTree)
{
    const TreeCase& c = GetParam();
    xml::Tree plain;
    // Pins the route as well as the result. Without this, a ParsePlain that declined everything
    // would pass, since the library would then do all the reading.
    EXPECT_EQ(plain.ParsePlain(c.xml.c_str()), c.plain);
    expectSameAsTheLibrary(c.xml, c.name);
}

// The flag decides what is checked, not the group a case stands in: cdata is expected to be read
// in one pass. The three nesting cases bracket the depth limits: 60 levels are read in one pass,
// 80 are left to the library, and 120 are meant to exceed the library's limit as well.
INSTANTIATE_TEST_SUITE_P(Documents, TreeTest,
    ::testing::Values(
        // read in one pass
        TreeCase { "elements", "<a><b/><c></c><d><e/></d></a>", true },
        TreeCase { "attributes_in_both_quotes", "<a x=\"1\" y='two' z=\"\" q=\"it's\" r='say \"hi\"'/>", true },
        TreeCase { "entities", "<a v=\"&lt;&amp;&gt;&quot;&apos;\">x &amp; y &lt;z&gt;</a>", true },
        TreeCase { "raw_angle_in_value", "<a v=\"a<b>c\"/>", true },
        TreeCase { "mixed_content_keeps_spaces", "<p> one <s>two</s>  three\n<s/>\t</p>", true },
        TreeCase { "white_space_between_elements_is_no_node", "<a>\n  <b/>\n  <c/>\n</a>", true },
        TreeCase { "white_space_in_tags", "<a \t x=\"1\"\n y=\"2\" ></a\n>", true },
        TreeCase { "declaration_and_comments", "<?xml version=\"1.0\"?>\n<!-- a --><!---->\n<a><!-- in -->t<!--x--></a><!-- end -->\n", true },
        TreeCase { "text_after_a_comment", "<w><!--c-->12</w>", true },
        TreeCase { "names_with_punctuation", "<x:a _b.c-d=\"1\"><b-1.2/></x:a>", true },
        TreeCase { "self_closed_root", "  <kevra/>  ", true },
        TreeCase { "nesting_within_the_limit", nested(60), true },
        // left to the library, which reads them
        TreeCase { "character_references", "<a v=\"&#65;&#x42;\">&#67;</a>", false },
        TreeCase { "unknown_entity", "<a v=\"&boom;\">&nbsp;</a>", false },
        TreeCase { "unknown_entity_after_a_known_one", "<a>&amp;&boom;x</a>", false },
        TreeCase { "carriage_returns", "<a v=\"1\r\n2\">x\r\ny\r</a>", false },
        TreeCase { "carriage_return_in_a_comment", "<a><!-- \r\n --></a>", false },
        TreeCase { "cdata", "<a>t <![CDATA[<x>]]>  <![CDATA[]]> u</a>", true },
        TreeCase { "carriage_return_in_cdata", "<a><![CDATA[\r]]></a>", false },
        TreeCase { "unclosed_cdata", "<a><![CDATA[ </a>", false },
        TreeCase { "cdata_before_the_root", "<![CDATA[x]]><a/>", false },
        TreeCase { "document_type", "<!DOCTYPE a [<!ENTITY e \"E\">]><a>&e;</a>", false },
        TreeCase { "name_with_high_bytes", "<a\xc3\xa9 v=\"1\"/>", false },
        TreeCase { "attributes_without_space", "<a x='1'y='2'/>", false },
        TreeCase { "spaces_around_equals", "<a x = \"1\"/>", false },
        TreeCase { "byte_order_mark", "\xef\xbb\xbf<a/>", false },
        TreeCase { "text_before_the_root", "hello<a/>", false },
        TreeCase { "second_root", "<a/><b/>", false },
        TreeCase { "comment_only", "<!-- nothing -->", false },
        TreeCase { "nesting_beyond_the_one_pass_limit", nested(80), false },
        // refused by the library
        TreeCase { "empty", "", false },
        TreeCase { "white_space_only", " \n ", false },
        TreeCase { "repeated_attribute", "<a x=\"1\" x=\"2\"/>", false },
        TreeCase { "mismatched_end", "<a><b></a></b>", false },
        TreeCase { "unclosed", "<a><b/>", false },
        TreeCase { "unclosed_text", "<a>text", false },
        TreeCase { "unclosed_value", "<a x=\"1/>", false },
        TreeCase { "unclosed_comment", "<a><!-- </a>", false },
        TreeCase { "missing_quotes", "<a x=1/>", false },
        TreeCase { "declaration_after_the_root", "<a/><?xml version=\"1.0\"?>", false },
        TreeCase { "nesting_beyond_the_librarys_limit", nested(120), false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tree, FixturesReadAsTheLibraryReadsThem)
{
    // Takes the files directly in the folder, not those in subfolders, so a new .xml fixture there
    // is covered without a change here.
    for (const auto& entry : std::filesystem::directory_iterator(KEVRA_TEST_DATA_DIR)) {
        if (entry.path().extension() == ".xml")
            expectSameAsTheLibrary(kdomtest::fixture(entry.path().filename().string()), entry.path().filename().c_str());
    }
    // The full fixture is a plain document: it takes the one pass.
    xml::Tree plain;
    // The comparison above also passes when ParsePlain declines a file, so the route is checked
    // separately. Only the answer is used, as the text is a temporary that ends with this
    // statement.
    EXPECT_TRUE(plain.ParsePlain(kdomtest::fixture("full.xml").c_str()));
}

TEST(Tree, GetTextSkipsCommentsOnly)
{
    xml::Tree tree;
    std::string message;
    // The three children cover text after a comment, text after an element, and no content at all.
    ASSERT_TRUE(tree.Parse("<r><a><!--c-->12</a><b><c/>12</b><d/></r>", message));
    const xml::Node* a = tree.Root()->FirstChildElement("a");
    // The comment is passed over, and the text behind it is found.
    EXPECT_STREQ(a->GetText(), "12");
    // An element comes first, so the answer is null although the text 12 follows it.
    EXPECT_EQ(a->NextSiblingElement("b")->GetText(), nullptr);
    EXPECT_EQ(a->NextSiblingElement("d")->GetText(), nullptr);
}
