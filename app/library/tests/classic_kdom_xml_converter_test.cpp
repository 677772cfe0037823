#include <app/library/classic_kdom_xml_converter.h>

#include <app/foundation/values/js_exception.h>

#include <core/kdom/model.h>
#include <core/kdom/xml/deserialize.h>

#include "kdom_script_bundle.h"

#include "fixture_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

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

TEST(ClassicKDOMXMLConverter, AnswersTheScriptsFailuresWithTheirCodes)
{
    QVClassicKDOMXMLConverter converter;
    Error error;
    EXPECT_FALSE(converter.convertXMLString("<zuikevra><object>", &error));
    EXPECT_TRUE(error.matches(kQVKevraXMLConverterErrorDomain, -2));
    EXPECT_NE(error.value(kQVKevraXMLExceptionErrorKey), nullptr);

    // The script also returns a text here; the version still wins.
    EXPECT_FALSE(converter.convertXMLString("<zuikevra version=\"7\"><hash>1</hash></zuikevra>", &error));
    EXPECT_TRUE(error.matches(kQVKevraXMLConverterErrorDomain, -3));
    EXPECT_TRUE(error.userInfo().empty());

    KDOMScriptBundle empty("");
    empty.setConverterScript("function convertXml(text) { return { isUnsupportedDocumentVersion: false, kevra: '' }; }");
    QVClassicKDOMXMLConverter emptyConverter(empty.bundle());
    Error untouched("untouched", 1);
    EXPECT_FALSE(emptyConverter.convertXMLString("<zuikevra/>", &untouched));
    EXPECT_TRUE(untouched.matches("untouched", 1));
}

} // namespace
