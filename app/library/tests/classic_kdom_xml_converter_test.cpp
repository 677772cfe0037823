/*
 * Runs the classic converter on zooming documents and checks what it makes of them. Most checks go
 * through a table: each row's objects and steps are wrapped into a document, converted, read back
 * by the model's own deserializer and flattened by describe() into text lines, in which the row's
 * expected parts are looked for. The table ends with a row that joins the others into one
 * document. Separate tests cover a fixture file, the error codes and the moment at which the
 * converter script is read, the last two partly with scripts made up for the test.
 */
#include <app/library/classic_kdom_xml_converter.h>

#include <app/foundation/values/js_exception.h>

#include <core/kdom/calculated_style_block.h>
#include <core/kdom/model.h>
#include <core/kdom/style_cache.h>
#include <core/kdom/xml/deserialize.h>

#include "kdom_script_bundle.h"

#include "fixture_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gives a colour as upper-case hex, or "none" when the model holds none, so that an unset colour
// can be expected in a table row just like a set one.
std::string colourText(const std::optional<tinykdom2::Color>& colour)
{
    if (!colour)
        return "none";
    // Room for the hash sign, six digits and the terminating zero, which is enough while each
    // component stays within 0 to 255.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour->red, colour->green, colour->blue);
    return text;
}

// The %g format keeps six significant digits and drops trailing zeros, so 300.0 becomes "300" and
// 0.5 stays "0.5". Expected strings can then be written as plain numbers, and a tiny rounding
// difference from the conversion does not show.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Names the object by its constructor type, in the spelling the expected lines begin with. A kind
// without a case here comes out as "other" instead of stopping the description.
const char* formName(const tinykdom2::ZObject& object)
{
    using C = tinykdom2::ZObject::ConstructorType;
    switch (object.GetConstructorType()) {
    case C::kZText: return "zText";
    case C::kZBracketFrame: return "zBracketFrame";
    case C::kZCircleFrame: return "zCircleFrame";
    case C::kZRectangleFrame: return "zRectangleFrame";
    case C::kZInvisibleFrame: return "zInvisibleFrame";
    case C::kZShape: return "zShape";
    case C::kZImage: return "zImage";
    case C::kZVideo: return "zVideo";
    default: return "other";
    }
}

// One line per object, style rule, font face and path step of a document as the reader made
// it, with the values the cascade gives each object: what a table of cases can look for.
std::vector<std::string> describe(const tinykdom2::Kevra& kevra)
{
    std::vector<std::string> lines;
    // One cache made from the document's style sheet serves all the objects below; each asks it
    // for its style after the cascade, so a colour printed for an object may come from a rule and
    // not from the object itself.
    auto cache = tinykdom2::StyleCache::CreateWithDocumentStyle(kevra.GetDocumentStyle());
    for (const auto& object : kevra.GetZObjects()) {
        std::ostringstream line;
        const auto& at = object->GetLocalToWorld();
        line << formName(*object) << " " << object->GetId().str() << " @" << number(at.x) << "," << number(at.y) << " r" << number(at.rotation)
             << " s" << number(at.scale);
        // These casts are separate tests and not a chain of alternatives, since one object can
        // answer to several: a zImage prints its size through one and its asset through another.
        // Their order is part of the format, because the picture row expects "300x200 asset=101,"
        // in a single piece.
        if (const auto* box = dynamic_cast<const tinykdom2::Rectangular*>(object.get()))
            line << " " << number(box->GetWidth()) << "x" << number(box->GetHeight());
        if (const auto* image = dynamic_cast<const tinykdom2::TransformedImage*>(object.get()))
            line << " " << number(image->GetWidth()) << "x" << number(image->GetHeight());
        if (const auto* shape = dynamic_cast<const tinykdom2::ZShape*>(object.get()))
            line << " shape=" << shape->GetShapeType().GetValueString();
        if (const auto* video = dynamic_cast<const tinykdom2::ZVideo*>(object.get()))
            line << " video=" << video->GetVideoType().str();
        // A dash marks an absent id or URL, so the two places stay apart. The uploaded video in
        // the table has an asset id but no online URL and prints "asset=-3,-".
        if (const auto* asset = dynamic_cast<const tinykdom2::MediaAsset*>(object.get()))
            line << " asset=" << (asset->GetOnlineAssetId() ? asset->GetOnlineAssetId()->str() : "-") << ","
                 << (asset->GetOnlineAssetUrl() ? asset->GetOnlineAssetUrl()->str() : "-");
        // Nothing is printed for an object that cannot have children or has none. Each id is
        // closed by a semicolon, as in "children=inside;deep;", so the expected text also fixes
        // where the list's last id ends.
        if (const auto* parent = dynamic_cast<const tinykdom2::HasChildren*>(object.get()); parent && !parent->GetChildren().empty()) {
            line << " children=";
            for (const auto& child : parent->GetChildren())
                line << child.str() << ";";
        }
        for (const auto& token : object->GetStyleClasses())
            line << " ." << static_cast<const std::string&>(token);
        const auto style = object->GetCalculatedStyleBlock(*cache);
        // An unset alpha prints as -1, which no real opacity can be, and so differs from a fully
        // transparent 0.
        line << " color=" << colourText(style.GetColor()) << " alpha=" << number(style.GetAlpha() ? double(*style.GetAlpha()) : -1)
             << " border=" << colourText(style.GetBorderColor());
        if (const auto* text = dynamic_cast<const tinykdom2::ZText*>(object.get())) {
            line << " width=" << number(text->GetText().width);
            // Each span in the face the player draws it in: what the span names, else its text's
            // font class as the cascade gives it ("default", the player's own face, without one).
            const auto className = style.GetFontClass() ? style.GetFontClass()->str() : std::string();
            const auto& classes = kevra.GetDocumentStyle().GetFontClasses();
            // With no font class in the cascade, or one the style sheet does not list, the search
            // ends at end(). The iterator may be dereferenced only when hasClass is true, which is
            // why each use below tests that first.
            const auto fontClass = std::find_if(classes.begin(), classes.end(), [&](const auto& c) { return c.GetName().str() == className; });
            const bool hasClass = fontClass != classes.end();
            for (const auto& paragraph : text->GetText().paragraphs) {
                // The alignment appears as its enum number. In the "text" row a centred paragraph
                // gives 2, a right-aligned one gives 1, and a paragraph that names no alignment
                // gives 2 as well.
                line << " | align" << static_cast<int>(paragraph.alignment);
                for (const auto& span : paragraph.spans) {
                    const auto& s = span.style;
                    // Face, weight and slant each fall back on their own. For a span that sets
                    // only bold inside a text of class quote, the face and the italic come from
                    // the class and the bold from the span, giving "Open Sans bold italic".
                    const std::string face = s.hasFont ? s.font : hasClass ? fontClass->GetFontFamily().str() : "default";
                    const bool bold = s.hasWeight ? s.weight == tinykdom2::Text::FontWeight::Bold
                                                  : hasClass && fontClass->GetFontWeight().GetValue() == tinykdom2::FontWeight::kBold;
                    const bool italic = s.hasStyle ? s.style == tinykdom2::Text::FontStyle::Italic
                                                   : hasClass && fontClass->GetFontStyle().GetValue() == tinykdom2::FontStyle::kItalic;
                    // Size and colour are the span's own values, not those of the cascade. A text
                    // without a size attribute shows 0, and one coloured only by a style rule
                    // shows "inherited" here while the rule's colour stands in the color= part of
                    // the same line.
                    line << " '" << span.text << "' " << face << (bold ? " bold" : "") << (italic ? " italic" : "") << " " << number(s.size) << " "
                         << (s.hasColor ? colourText(s.color) : "inherited");
                }
            }
        }
        lines.push_back(line.str());
    }
    const auto& documentStyle = kevra.GetDocumentStyle();
    for (const auto& family : documentStyle.GetFontFamilies())
        for (const auto& face : family.GetFontFaces())
            lines.push_back("font " + family.GetName().str() + " " + face.GetFontWeight().GetValueString() + " " + face.GetFontStyle().GetValueString()
                + " " + face.GetFontSrc().str());
    for (const auto& fontClass : documentStyle.GetFontClasses())
        lines.push_back("font class " + fontClass.GetName().str() + " " + fontClass.GetFontFamily().str() + " "
            + fontClass.GetFontWeight().GetValueString());
    for (const auto& declaration : documentStyle.GetStyleDeclarations()) {
        const auto& selector = declaration.GetStyleSelector();
        // For a selector that is not an id, the text starts with the element name. A bare class
        // selector has an empty one and prints as ".big", while an element with a class prints as
        // "zText.quiet".
        std::string text = selector.kind == tinykdom2::SimpleSelector::Kind::Id ? "#" + selector.id : selector.element;
        if (!selector.className.empty())
            text += "." + selector.className;
        // Only the text colour of a rule is shown. The rules that set just an opacity or a border
        // colour therefore read "color=none", which still proves that the rule and its selector
        // arrived.
        lines.push_back("rule " + text + " color=" + colourText(declaration.GetStyleBlock().GetColor()));
    }
    if (kevra.GetLogo())
        lines.push_back("logo " + (kevra.GetLogo()->GetOnlineAssetUrl() ? kevra.GetLogo()->GetOnlineAssetUrl()->str() : "-"));
    if (kevra.GetBackgroundSound())
        lines.push_back("background sound " + kevra.GetBackgroundSound()->GetAssetSourceFilename().value_or("-").str());
    // Collects the targets while the steps are described one by one, so that the order of the
    // whole path can be compared in one string.
    std::string path = "path:";
    for (const auto& step : kevra.GetPath()) {
        std::ostringstream line;
        // A step that does not fly to an object is written as "the overview". The same words go
        // into the step's own line and into the path line.
        const auto* fly = dynamic_cast<const tinykdom2::FlyToObject*>(step.get());
        const std::string target = fly ? fly->GetTarget().str() : std::string("the overview");
        path += " " + target;
        line << "step to " << target;
        if (step->GetSound())
            line << " voice " << step->GetSound()->GetAssetSourceFilename().value_or("-").str();
        for (const auto& action : step->GetActions()) {
            using A = tinykdom2::PathAction::ConstructorType;
            // Indexed by the numeric value of the action's constructor type, so the names must
            // keep the order of that enum, and a new kind of action needs its entry here.
            const char* names[] = { "fadeIn", "fadeOut", "zoomTo", "zoomToOverview", "fadeIns", "fadeOuts", "unknown" };
            line << " " << names[static_cast<int>(action->GetConstructorType())];
            // Only actions that have a target print one; zoomToOverview stands alone. The name
            // declared here hides the step's target within this branch.
            if (const auto* target = dynamic_cast<const tinykdom2::HasTarget*>(action.get()))
                line << " " << target->GetTarget().str();
            (void)A::kUnknown;
        }
        lines.push_back(line.str());
    }
    // Must stay the last line added, because the table test takes lines.back() as the path. A
    // document without steps leaves just "path:".
    lines.push_back(path);
    return lines;
}

// One row of the table: what goes into the document and what must be found after the conversion.
// The rows are filled in by position, so the order of the fields matters.
struct ConversionCase {
    const char* name;
    std::string objects;               // the document's objects, style sheet and sound tracks
    std::string steps;                 // its path steps
    // The parts may match different lines and in any order, so a row names only the values it is
    // about.
    std::vector<std::string> expected; // each a part of one line of describe()
    std::string path;                  // the path line's targets
    // An empty list is a check too: the converter must then report nothing as left out.
    std::vector<std::string> leftOut;  // parts of the converter's account of what it left out
};

// Wraps a row's objects and steps into a complete document with version 0 and a fixed hash. Style
// sheets and sound blocks travel in the objects text and so end up directly under the document
// element, before the path.
std::string zooming(const std::string& objects, const std::string& steps)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zuikevra version=\"0\">" + objects + "<path>" + steps + "</path><hash>1</hash></zuikevra>";
}

// One small document per object kind, the style sheet and the path; the last case is all of
// them in one document.
std::vector<ConversionCase> conversionCases()
{
    // The row on frame contents shows how a left-out object is bridged. The widget inside "outer"
    // has no form in the model, so the shape "deep" within it becomes a child of "outer", and the
    // step to the widget goes to "outer" as well. The widget "loose" has no object around it, so
    // its step goes to the overview, as does the step to the unknown id "missing". Elsewhere some
    // kinds change name on the way: a circle shape is read back as an oval.
    std::vector<ConversionCase> cases {
        { "text",
            "<object id=\"t1\" type=\"text\" x=\"10\" y=\"20\" r=\"0.5\" s=\"2\" w=\"300\" h=\"40\" color=\"#112233\" size=\"24\" font=\"Open Sans\" "
            "align=\"center\"><p>Hello <span weight=\"bold\" color=\"#FF0000\">there</span></p><p align=\"right\"><span style=\"italic\">Two</span></p></object>"
            "<object id=\"t2\" type=\"text\" w=\"100\"><p>Plain</p></object>",
            "<s obj=\"t1\"/>",
            { "zText t1 @10,20 r0.5 s2", "width=300 | align2 'Hello ' Open Sans 24 #112233 'there' Open Sans bold 24 #FF0000 | align1 'Two' Open Sans italic 24 #112233",
                "zText t2 @0,0 r0 s1 color=#333333", "| align2 'Plain' Arimo 0 inherited", "font Open Sans normal normal OpenSans-Regular.ttf",
                "font Open Sans bold normal OpenSans-Bold.ttf", "font Open Sans normal italic OpenSans-Italic.ttf", "font Arimo normal normal Arimo-Regular.ttf",
                "font class body Arimo normal" },
            "t1", {} },
        { "bracket frame", "<object id=\"bf\" type=\"frame\" kind=\"bracket\" x=\"800\" y=\"210\" w=\"1100\" h=\"240\" color=\"#2F6FD0\"/>", "<s obj=\"bf\"/>",
            { "zBracketFrame bf @800,210 r0 s1 1100x240 color=#2F6FD0 alpha=1 border=#2F6FD0", "rule #bf color=#2F6FD0" }, "bf", {} },
        { "circle frame", "<object id=\"cf\" type=\"frame\" kind=\"circle\" x=\"420\" y=\"620\" w=\"440\" h=\"440\" color=\"#00FF00\"/>", "<s obj=\"cf\"/>",
            { "zCircleFrame cf @420,620 r0 s1 440x440 color=#00FF00 alpha=1" }, "cf", {} },
        { "rectangle frame", "<object id=\"rf\" type=\"frame\" kind=\"rectangle\" x=\"1180\" y=\"620\" w=\"560\" h=\"400\" color=\"#F2A541\"/>",
            "<s obj=\"rf\"/>", { "zRectangleFrame rf @1180,620 r0 s1 560x400 color=#F2A541 alpha=0.12 border=#F2A541" }, "rf", {} },
        { "invisible frame", "<object id=\"if\" type=\"frame\" kind=\"invisible\" x=\"5\" y=\"6\" w=\"100\" h=\"50\" color=\"#123456\"/>", "<s obj=\"if\"/>",
            { "zInvisibleFrame if @5,6 r0 s1 100x50 color=#123456 alpha=0.3 border=#123456" }, "if", {} },
        { "shapes",
            "<object id=\"sq\" type=\"shape\" kind=\"rectangle\" x=\"1030\" y=\"660\" w=\"120\" h=\"120\" color=\"#2F6FD0\"/>"
            "<object id=\"dot\" type=\"shape\" kind=\"circle\" x=\"1180\" y=\"660\" w=\"120\" h=\"110\" color=\"rgb(242, 165, 65)\"/>"
            "<object id=\"peak\" type=\"shape\" kind=\"triangle\" x=\"1330\" y=\"660\" w=\"130\" h=\"120\" color=\"#1E2A38\"/>",
            "<s obj=\"dot\"/>",
            { "zShape sq @1030,660 r0 s1 120x120 shape=rectangle color=#2F6FD0 alpha=1", "zShape dot @1180,660 r0 s1 120x110 shape=oval color=#F2A541 alpha=1",
                "zShape peak @1330,660 r0 s1 130x120 shape=triangle color=#1E2A38 alpha=1" },
            "dot", {} },
        { "picture",
            "<object id=\"pic\" type=\"image\" x=\"420\" y=\"600\" w=\"300\" h=\"200\"><source>101<url>https://media.test/101/p.png</url></source>"
            "<resource><id>101</id><url>https://media.test/101/p.png</url></resource></object>",
            "<s obj=\"pic\"/>", { "zImage pic @420,600 r0 s1 300x200 asset=101,https://media.test/101/p.png" }, "pic", {} },
        { "videos",
            "<object id=\"vid\" type=\"video\"><source>-3<url>clip.mp4</url></source></object>"
            "<object id=\"yt\" type=\"youtube\"><source>dQw4w9WgXcQ</source></object><object id=\"vm\" type=\"vimeo\"><source> 76979871 </source></object>",
            "<s obj=\"vid\"/><s obj=\"yt\"/>",
            { "zVideo vid @0,0 r0 s1 video=video asset=-3,-", "zVideo yt @0,0 r0 s1 video=youtube asset=dQw4w9WgXcQ,-", "zVideo vm @0,0 r0 s1 video=vimeo asset=76979871,-" },
            "vid yt", {} },
        { "frame contents and a kind the model lacks",
            "<object id=\"outer\" type=\"frame\" kind=\"rectangle\" w=\"500\" h=\"400\"><object id=\"inside\" type=\"text\" w=\"50\"><p>In</p></object>"
            "<object id=\"widget\" type=\"widget\"><object id=\"deep\" type=\"shape\" kind=\"circle\" w=\"9\" h=\"9\"/></object></object>"
            "<object id=\"loose\" type=\"widget\"/>",
            "<s obj=\"widget\"><fadeIn obj=\"widget\"/></s><s obj=\"loose\"/><s obj=\"missing\"/><s obj=\"deep\"/>",
            { "zRectangleFrame outer @0,0 r0 s1 500x400 children=inside;deep;", "zText inside", "zShape deep", "step to outer" },
            "outer the overview the overview deep",
            { "object \"widget\" (widget): the document model has no form for it", "object \"loose\" (widget)",
                "its object \"widget\" (widget) is left out, so it goes to object \"outer\"", "its object \"loose\" (widget) is left out, so it goes to the overview",
                "no object \"missing\", so it goes to the overview", "its fadeIn of \"widget\" is left out with its object" } },
        { "style sheet",
            "<object id=\"styled\" type=\"text\" class=\"big\" w=\"80\"><p>Big</p></object>"
            "<style><![CDATA[@font-face { font-family: 'Raleway'; src: url('Raleway Bold.ttf'); font-weight: bold }\n"
            ".big { color: #ff0000; font-family: Raleway; font-weight: bold }\ntext.quiet { opacity: 0.5 } rectangle { border-color: #00ff00 }\n"
            ".mainLogo { src: url(https://media.test/logo.png) }\ndiv p { color: red }]]></style>",
            "",
            { "zText styled @0,0 r0 s1 .big color=#FF0000", "| align2 'Big' Raleway bold 0 inherited", "font Raleway bold normal Raleway Bold.ttf",
                "font class class-_big Raleway bold",
                "rule .big color=#FF0000", "rule zText.quiet color=none", "rule zRectangleFrame color=none", "logo https://media.test/logo.png" },
            "", { "style rule \"div p\": the document model has no such selector" } },
        { "faces from style rules anywhere in the document",
            "<object id=\"q\" type=\"text\" class=\"quote\" w=\"90\"><p>Said <span weight=\"bold\">loud</span> <span font=\"Cousine\">mono</span></p></object>"
            "<object id=\"q2\" type=\"text\" class=\"quote\" w=\"90\"><p>Own</p></object>"
            "<defs><style>.quote { font-family: 'Open Sans'; font-style: italic } #q2 { font-family: Raleway }</style></defs>",
            "",
            { "zText q ", "| align2 'Said ' Open Sans italic 0 inherited 'loud' Open Sans bold italic 0 inherited", "'mono' Cousine italic 0 inherited",
                "zText q2 ", "| align2 'Own' Raleway 0 inherited", "font Open Sans normal italic OpenSans-Italic.ttf",
                "font Open Sans bold italic OpenSans-BoldItalic.ttf", "font Cousine normal italic Cousine-Italic.ttf",
                "font Raleway normal normal Raleway-Regular.ttf", "font class class-_quote Open Sans normal", "font class class-_q2 Raleway normal" },
            "", {} },
        { "path",
            "<object id=\"a\" type=\"frame\" kind=\"bracket\" w=\"10\" h=\"10\"/><object id=\"b\" type=\"shape\" w=\"5\" h=\"5\"/>"
            "<object id=\"c\" type=\"shape\" w=\"5\" h=\"5\"/>"
            "<sound bgTrackId=\"t1\"><t id=\"t1\" url=\"song.mp3\" resource=\"null\"/><t id=\"t2\" url=\"voice.mp3\" resource=\"https://media.test/voice.mp3\"/></sound>",
            "<s obj=\"a\"><playTrack id=\"t2\"/><fadeIn obj=\"b\"/><fadeOut obj=\"c\"/><zoomTo obj=\"b\"/><zoomToOverview/></s><s/><s obj=\"c\"/>",
            { "step to a voice voice.mp3 fadeIn b fadeOut c zoomTo b zoomToOverview", "step to the overview", "step to c", "background sound song.mp3" },
            "a the overview c", {} },
    };
    // Starts empty and is filled from the rows above, so a new row joins the combined document by
    // itself.
    ConversionCase all { "all of them", "", "", {}, "", {} };
    for (const auto& each : cases) {
        // As the objects share one document here, their ids must differ between rows, and
        // "missing" must not be used by any. Style rules also reach the objects of other rows: the
        // border colour set for rectangles meets the rectangle frame "rf", which is still expected
        // to keep its own #F2A541.
        all.objects += each.objects;
        all.steps += each.steps;
        all.expected.insert(all.expected.end(), each.expected.begin(), each.expected.end());
        // A row without steps is skipped, and the space is put only between targets. "t1" and "bf"
        // give "t1 bf"; a stray space would break the exact comparison of the path line.
        if (!each.path.empty())
            all.path += (all.path.empty() ? "" : " ") + each.path;
        all.leftOut.insert(all.leftOut.end(), each.leftOut.begin(), each.leftOut.end());
    }
    // Added after the loop, since growing the vector while iterating over it would invalidate the
    // iterators.
    cases.push_back(std::move(all));
    return cases;
}

// Converts each row, reads the result back and compares the description, the path and the notes on
// what was left out.
TEST(ClassicKDOMXMLConverter, ConvertsEveryObjectStyleAndStepTheDocumentReaderFindsAgain)
{
    for (const auto& each : conversionCases()) {
        // Adds the row's name to the message of a failure inside this pass; without it a failed
        // check would not tell which document it was about.
        SCOPED_TRACE(each.name);
        // A new converter for each row, so that leftOut() below cannot hold notes from an earlier
        // one.
        QVClassicKDOMXMLConverter converter;
        Error error;
        auto converted = converter.convertXMLString(zooming(each.objects, each.steps), &error);
        // An assertion and not an expectation, because the text is dereferenced next. It ends the
        // whole test, so the rows after a failed conversion are not run.
        ASSERT_TRUE(converted) << error.description();
        tinykdom2::Kevra kevra;
        auto result = tinykdom2::xml::Deserialize(*converted, kevra);
        // The model is described only once the reader has accepted the text; otherwise the checks
        // below would be comparing a half-filled document.
        ASSERT_FALSE(result.IsFailed()) << result.Message() << "\n" << *converted;
        EXPECT_FALSE(result.IsUnknown()) << *converted;
        // The viewer follows the path of a converted document only.
        EXPECT_TRUE(kevra.IsKevraTypePresent());
        EXPECT_EQ(kevra.GetKevraType().GetValue(), tinykdom2::KevraType::kConvertedFromCore);
        const auto lines = describe(kevra);
        std::string all;
        for (const auto& line : lines)
            all += line + "\n";
        // Searches for plain substrings, so a short part can match more than intended. That is why
        // the row with the texts "q" and "q2" expects "zText q " with a space at the end: without
        // it the line of "q2" would match too.
        for (const auto& part : each.expected)
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }))
                << "no line holds: " << part << "\n" << all;
        // Unlike the parts above, the path is compared in full, so an extra, lost or reordered
        // step fails.
        EXPECT_EQ(lines.back(), "path:" + (each.path.empty() ? "" : " " + each.path)) << all;
        std::string notes;
        for (const auto& note : converter.leftOut())
            notes += note + "\n";
        for (const auto& part : each.leftOut)
            EXPECT_NE(notes.find(part), std::string::npos) << "not said to be left out: " << part << "\n" << notes;
        // Only rows that expect no notes are held to an exact result. For the others, the combined
        // row among them, additional notes do not fail the test.
        if (each.leftOut.empty()) {
            EXPECT_TRUE(converter.leftOut().empty()) << notes;
        }
    }
}

// Looks into the converted text itself instead of describe(). The parts include neighbouring tags,
// so they also fix how the elements nest and that no white space stands between them.
TEST(ClassicKDOMXMLConverter, ConvertsAZoomingDocumentTheDocumentReaderAccepts)
{
    QVClassicKDOMXMLConverter converter;
    Error error;
    auto converted = converter.convertXMLString(fixture("media.xml"), &error);
    ASSERT_TRUE(converted) << error.description();
    tinykdom2::Kevra kevra;
    auto result = tinykdom2::xml::Deserialize(*converted, kevra);
    EXPECT_FALSE(result.IsFailed()) << result.Message() << "\n" << *converted;
    EXPECT_FALSE(result.IsUnknown()) << *converted;
    for (const char* part : { "<zImage><id><string value=\"img1\"/>", "<onlineAssetId><string value=\"dQw4w9WgXcQ\"/>",
             "<videoType><string value=\"vimeo\"/>", "<backgroundSound><sound><assetSourceFilename><string value=\"song.mp3\"/>",
             "<flyToObject><target><ref value=\"img1\"/>" }) {
        EXPECT_NE(converted->find(part), std::string::npos) << part << "\n" << *converted;
    }
}

// Goes through three ways of getting no document: a text the script cannot parse, a version it
// does not support, and an empty result. The first two set an error with a code of their own, the
// third sets none.
TEST(ClassicKDOMXMLConverter, AnswersTheScriptsFailuresWithTheirCodes)
{
    QVClassicKDOMXMLConverter converter;
    Error error;
    EXPECT_FALSE(converter.convertXMLString("<zuikevra><object>", &error));
    EXPECT_TRUE(error.matches(kQVKevraXMLConverterErrorDomain, -2));
    // The parse failure carries the script's exception in the error's user info.
    EXPECT_NE(error.value(kQVKevraXMLExceptionErrorKey), nullptr);

    // The script also returns a text here; the version still wins.
    EXPECT_FALSE(converter.convertXMLString("<zuikevra version=\"7\"><hash>1</hash></zuikevra>", &error));
    EXPECT_TRUE(error.matches(kQVKevraXMLConverterErrorDomain, -3));
    // The same error object was filled by the failure before. Empty user info shows that it was
    // replaced as a whole and the earlier exception did not linger.
    EXPECT_TRUE(error.userInfo().empty());

    KDOMScriptBundle empty("");
    // This stand-alone script reports a supported version but an empty document, which the
    // converter must not pass on as a success.
    empty.setConverterScript("function convertXml(text) { return { isUnsupportedDocumentVersion: false, kevra: '' }; }");
    QVClassicKDOMXMLConverter emptyConverter(empty.bundle());
    // Filled in beforehand with a domain of the test's own, so that an error written by the
    // converter would be noticed. Callers therefore cannot count on an error being set whenever no
    // text comes back.
    Error untouched("untouched", 1);
    EXPECT_FALSE(emptyConverter.convertXMLString("<zuikevra/>", &untouched));
    EXPECT_TRUE(untouched.matches("untouched", 1));
}

// The application makes its converter while it starts; the script (and the engine) wait for the
// first document, so a script put in place after the converter was made is the one that runs.
TEST(ClassicKDOMXMLConverter, RunsItsScriptOnlyOnTheFirstConversion)
{
    KDOMScriptBundle bundle("");
    // Throws as soon as it is evaluated, so a converter that ran the script in its constructor
    // would be caught.
    bundle.setConverterScript("throw new Error('read too early');");
    QVClassicKDOMXMLConverter converter(bundle.bundle());
    // The answer has no isUnsupportedDocumentVersion member, and the conversion is still expected
    // to succeed. Its text is not XML either, which shows that the converter hands it on as it is.
    bundle.setConverterScript("function convertXml(text) { return { kevra: 'converted ' + text.length }; }");
    // The number is the length of the input: "<zuikevra/>" has 11 characters and the longer form
    // below has 21. The second call uses the same converter and shows that the script gets each
    // new text.
    EXPECT_EQ(converter.convertXMLString("<zuikevra/>"), "converted 11");
    EXPECT_EQ(converter.convertXMLString("<zuikevra></zuikevra>"), "converted 21");
}

} // namespace
