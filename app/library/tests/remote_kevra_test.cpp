/*
 * Checks how the service's JSON becomes kevra records and how those turn into the records the
 * library's list keeps. Small builders write JSON with the required keys plus what a case adds;
 * the models made from it are compared by field, by converted record, and by archived form read
 * back. A second group holds the quick reader of list texts to the slower way through parsed JSON,
 * which serves as its reference. The last test covers the optional that shares its value between
 * holders.
 */
#include <app/library/remote_kevra.h>

#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/values/json_writer.h>

#include <platform/foundation/date_formatter.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

Json::Value parse(const std::string& text)
{
    // Text that does not parse fails the test here and goes on as a null value, so that the caller
    // still gets something to build from.
    auto json = qv_JSONObjectWithData(text);
    EXPECT_TRUE(json.hasValue()) << text;
    return json ? *json : Json::Value();
}

// A list entry of the service with the required keys and whatever a case adds.
std::string metaJSON(const std::string& extra)
{
    // The extra members are given without a leading comma; an empty text adds none. Unlike the
    // entry built by remoteJSON, this form is keyed by id and needs the showcase flag, but no
    // privacy word.
    return R"({"id":"m1","owner_id":5,"public":true,"showcase_prohibited":false,"copyright":0)" + (extra.empty() ? "" : "," + extra) + "}";
}

std::string remoteJSON(const std::string& extra, const std::string& privacy = "public")
{
    return R"({"oid":"r1","owner_id":5,"public":true,"copyright":0,"privacy":")" + privacy + "\"" + (extra.empty() ? "" : "," + extra) + "}";
}

Date berlin(const char* text)
{
    // The text must match this pattern to the millisecond, since the result is used without a
    // check. Berlin is the zone the service's times are read in, so 10:00 on a July day is 08:00
    // in UTC.
    auto formatter = platform::foundation::DateFormatter::create("yyyy-MM-dd HH:mm:ss.SSS", "en", "Europe/Berlin");
    return *formatter->date(text);
}

TEST(RemoteKevra, PrivacyComesFromTheWordOrTheFlags)
{
    struct WordCase {
        const char* word;
        QVKevraPrivacy privacy;
    } words[] = { { "public", QVKevraPrivacyPublic }, { "reusable", QVKevraPrivacyReusable }, { "hidden", QVKevraPrivacyHidden },
        { "private", QVKevraPrivacyPrivate }, { "local", QVKevraPrivacyPublic }, { "secret", QVKevraPrivacyPublic } };
    for (const auto& c : words) {
        auto k = QVRemoteKevra::modelFromJSONDictionary(parse(R"({"oid":"r","owner_id":1,"public":false,"copyright":1,"privacy":")" + std::string(c.word) + "\"}"));
        ASSERT_TRUE(k.hasValue()) << c.word;
        EXPECT_EQ(k->privacy(), c.privacy) << c.word;
    }

    struct FlagCase {
        const char* name;
        const char* schema;
        bool isPublic, showcaseProhibited;
        int copyright;
        QVKevraPrivacy privacy;
    } flags[] = {
        { "zooming, public, reusable", "0", true, false, 1, QVKevraPrivacyReusable },
        { "zooming, not public, no copyright", "0", false, false, 0, QVKevraPrivacyPublic },
        { "zooming, public, prohibited", "0", true, true, 1, QVKevraPrivacyHidden },
        { "zooming, not public, prohibited", "0", false, true, 0, QVKevraPrivacyPrivate },
        { "brio, public, prohibited", "2", true, true, 1, QVKevraPrivacyPublic },
        { "brio, not public", "2", false, false, 1, QVKevraPrivacyPrivate },
    };
    for (const auto& c : flags) {
        std::string text = R"({"id":"m","owner_id":1,"schema_version":")" + std::string(c.schema) + R"(","public":)" + (c.isPublic ? "true" : "false")
            + R"(,"showcase_prohibited":)" + (c.showcaseProhibited ? "true" : "false") + R"(,"copyright":)" + std::to_string(c.copyright) + "}";
        auto meta = QVRemoteKevraMeta::modelFromJSONDictionary(parse(text));
        ASSERT_TRUE(meta.hasValue()) << c.name;
        EXPECT_EQ(meta->privacy(), c.privacy) << c.name;
    }

    // Each privacy is turned into its three flags and back under schema "0", so a change to one
    // side of the mapping without the other shows here. The local privacy is left out, as no row
    // of flags gives it.
    for (auto p : { QVKevraPrivacyPublic, QVKevraPrivacyReusable, QVKevraPrivacyHidden, QVKevraPrivacyPrivate }) {
        EXPECT_EQ(QVRemoteKevraMeta::privacyForFlags("0", QVRemoteKevra::isPublicFromPrivacy(p), QVRemoteKevra::isShowcaseProhibitedFromPrivacy(p),
                      QVRemoteKevra::copyrightFromPrivacy(p)),
            p)
            << "the flag table inverts the derivation for " << p;
    }
}

TEST(RemoteKevra, DatesReadInTheServersZone)
{
    auto plain = QVRemoteKevra::modelFromJSONDictionary(parse(remoteJSON(R"("created_at":"2017-07-14T10:00:00")")));
    ASSERT_TRUE(plain.hasValue());
    // The service's text names no zone; read as anything but Berlin time it would be off by hours.
    EXPECT_EQ(*plain->createDate(), berlin("2017-07-14 10:00:00.000"));
    auto fraction = QVRemoteKevra::modelFromJSONDictionary(parse(remoteJSON(R"("modified_at":"2017-07-14T10:00:00.250")")));
    ASSERT_TRUE(fraction.hasValue());
    EXPECT_EQ(*fraction->lastModifyDate(), berlin("2017-07-14 10:00:00.250"));
    // The same fraction that one model accepts makes the other fail, so the two must not share one
    // date reader without this difference.
    EXPECT_FALSE(QVRemoteKevraMeta::modelFromJSONDictionary(parse(metaJSON(R"("created_at":"2017-07-14T10:00:00.250")"))).hasValue())
        << "fractions only for the presentation answers";
    // A date that doesn't read fails the whole record; it isn't dropped as if it were absent.
    EXPECT_FALSE(QVRemoteKevra::modelFromJSONDictionary(parse(remoteJSON(R"("created_at":"yesterday")"))).hasValue());
    // Written back, the date is again in the service's zone and carries no fraction, so the text
    // is the one that was read.
    auto json = plain->JSONDictionary();
    EXPECT_EQ((*json)["created_at"].asString(), "2017-07-14T10:00:00");
}

// A list's dates are read without the formatter where they can be: each must read as the
// formatter reads it, whatever the hour, the day (summer time's first and last among them) or
// the text, and what the formatter refuses stays refused.
TEST(RemoteKevra, EveryDateReadsAsTheServersZoneReadsIt)
{
    // This formatter is the judge: no expected date is written down below, and every text is read
    // both ways.
    auto formatter = platform::foundation::DateFormatter::create("yyyy-MM-dd'T'HH:mm:ss", "en", "Europe/Berlin");
    ASSERT_TRUE(formatter.hasValue());
    // The long loop moves by 3 * 3607 + 11 = 10832 seconds, a little over three hours, so each
    // text has another minute and second than the one before; over six years that makes more than
    // 17,000 texts.
    std::vector<std::string> texts;
    // Six years of wall times at an odd step, so that minutes and seconds vary.
    for (double t = 1420070400; t < 1420070400 + 6 * 365.25 * 86400; t += 3 * 3607 + 11)
        texts.push_back(formatter->string(Date::fromTimeIntervalSince1970(t)));
    // Every ten minutes around the switches of 2017 and 2018, the hour that does not exist and
    // the one that comes twice included.
    for (const char* day : { "2017-03-26", "2017-10-29", "2018-03-25", "2018-10-28" })
        for (int minutes = 0; minutes < 24 * 60; minutes += 10) {
            // The longest text has 19 characters and its closing null. The seconds repeat the
            // minutes: 150 minutes give 02:30:30, a time that is skipped on 2017-03-26 and comes
            // twice on 2017-10-29.
            char text[32];
            std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d", day, minutes / 60, minutes % 60, minutes % 60);
            texts.push_back(text);
        }
    // These stand on the borders of a reader that works by position: the epoch and the second
    // before it, the turn of 2100 to 2101, a leap day in a leap year and in a common one, parts
    // one too high or zero, a letter or sign among the digits, a wrong separator, and texts one
    // character too short or too long.
    for (const char* text : { "1970-01-01T00:00:00", "1969-12-31T23:59:59", "2100-12-31T23:59:59", "2101-01-01T00:00:00",
             "2016-02-29T12:00:00", "2017-02-29T12:00:00", "2017-04-31T08:00:00", "2017-07-14T24:00:00", "2017-13-01T00:00:00",
             "2017-00-10T00:00:00", "2017-07-00T00:00:00", "2017-07-14T10:60:00", "2017-07-14T10:00:60", "2017-07-14 10:00:00",
             "2017-07-14T1a:00:00", "2017-7-14T10:00:00Z", "+017-07-14T10:00:00", "2017-07-14T10:00:0", "2017-07-14T10:00:000" })
        texts.push_back(text);
    for (const auto& text : texts) {
        auto expected = formatter->date(text);
        auto read = QVRemoteKevraMeta::modelFromJSONDictionary(parse(metaJSON(R"("modified_at":")" + text + "\"")));
        // Agreement on whether the text is a date comes first, because neither side has a value to
        // compare when it is refused.
        ASSERT_EQ(read.hasValue(), expected.hasValue()) << text;
        if (expected) {
            ASSERT_EQ(*read->lastModifyDate(), *expected) << text;
        }
    }
}

TEST(RemoteKevra, RequiredFieldsAndDefaults)
{
    auto withCopyright = [](const char* value) {
        return R"({"id":"m1","owner_id":5,"public":true,"showcase_prohibited":false,"copyright":)" + std::string(value) + "}";
    };
    struct Case {
        const char* name;
        std::string text;
        bool builds;
    } cases[] = {
        { "copyright 2", withCopyright("2"), false },
        { "copyright null", withCopyright("null"), false },
        { "copyright 1", withCopyright("1"), true },
        { "no id", R"({"owner_id":5,"public":true,"showcase_prohibited":false,"copyright":0})", false },
        { "no showcase flag", R"({"id":"m","owner_id":5,"public":true,"copyright":0})", false },
        { "thumbnail no URL", metaJSON(R"("thumb_url":"http://[bad")"), false },
        { "owner without id", metaJSON(R"("owner":{"first_name":"A"})"), false },
    };
    for (const auto& c : cases) {
        auto meta = QVRemoteKevraMeta::modelFromJSONDictionary(parse(c.text));
        EXPECT_EQ(meta.hasValue(), c.builds) << c.name;
    }
    auto badCopyright = QVRemoteKevraMeta::modelFromJSONDictionary(parse(cases[0].text));
    EXPECT_TRUE(badCopyright.error().matches(QVValidatorErrorDomain, -1)) << badCopyright.error().description();

    auto bare = QVRemoteKevraMeta::modelFromJSONDictionary(parse(metaJSON("")));
    ASSERT_TRUE(bare.hasValue());
    EXPECT_EQ(bare->xmlSchemaVersion(), "0") << "a missing schema version becomes the default";
    // Missing permissions read as all refused, never as an unknown state the caller would have to
    // handle.
    EXPECT_FALSE(bare->userPermissions().canEdit() || bare->userPermissions().canComment() || bare->userPermissions().canDelete()
        || bare->userPermissions().canMakeCopy());
    // An empty version is a value and stays empty; the default replaces a missing version and, in
    // the next line, one that isn't text. The number 2 therefore becomes "0", not "2".
    EXPECT_EQ(QVRemoteKevraMeta::modelFromJSONDictionary(parse(metaJSON(R"("schema_version":"")")))->xmlSchemaVersion(), "");
    EXPECT_EQ(QVRemoteKevraMeta::modelFromJSONDictionary(parse(metaJSON(R"("schema_version":2)")))->xmlSchemaVersion(), "0");

    // A permission left out of a given object is refused as well, and a key the model doesn't know
    // is ignored.
    auto full = QVRemoteKevraMeta::modelFromJSONDictionary(parse(metaJSON(
        R"("user_permissions":{"can_edit":true,"can_make_copy":true},"owner":{"id":5,"first_name":"Ada"},"thumb_url":"https://t.test/a.png","unknown":1)")));
    ASSERT_TRUE(full.hasValue());
    EXPECT_TRUE(full->userPermissions().canEdit());
    EXPECT_TRUE(full->userPermissions().canMakeCopy());
    EXPECT_FALSE(full->userPermissions().canDelete());
    EXPECT_EQ(full->owner()->firstName(), "Ada");
    EXPECT_EQ(full->thumbnailURL()->absoluteString(), "https://t.test/a.png");
}

TEST(RemoteKevra, ConversionToTheServersViewAndTheList)
{
    // The word hidden and the flags agree here: public with a prohibited showcase is hidden under
    // the default schema. That matters because the conversion drops the word, and the privacy has
    // to come out the same from the flags.
    auto remote = QVRemoteKevra::modelFromJSONDictionary(parse(remoteJSON(
        R"("title":"T","current_version":4,"showcase_prohibited":true,"copyright_as_str":"c","absolute_landing_url":"https://l.test/",)"
        R"("preview_urls":{"overview":"https://p.test/o.png","larger_overview":"https://p.test/l.png"})",
        "hidden")));
    ASSERT_TRUE(remote.hasValue()) << remote.error().description();
    EXPECT_FALSE(remote->userPermissions().canEdit());
    auto meta = QVRemoteKevraMeta::remoteKevraMetaFromRemoteKevra(*remote);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->oid(), "r1");
    EXPECT_EQ(meta->title(), "T");
    EXPECT_EQ(meta->currentVersion(), 4);
    // The thumbnail is the overview; the larger overview differs in the input so that a mix-up
    // would show.
    EXPECT_EQ(meta->thumbnailURL()->absoluteString(), "https://p.test/o.png");
    // The service's record has only an owner id, so the conversion makes up an owner with that id
    // and empty names.
    EXPECT_EQ(meta->owner()->userID(), 5);
    EXPECT_EQ(meta->owner()->firstName(), "");
    EXPECT_EQ(meta->owner()->lastName(), "");
    // These three had values in the source record except that the word is now told by the flags;
    // none of them is carried over.
    EXPECT_FALSE(meta->privacyAsString());
    EXPECT_FALSE(meta->copyrightAsString());
    EXPECT_FALSE(meta->absoluteLandingURL());
    EXPECT_TRUE(meta->previewURLs());
    EXPECT_EQ(meta->privacy(), QVKevraPrivacyHidden) << "from the flags";
    EXPECT_FALSE(meta->userPermissions().canEdit());

    // The same record given twice stays twice: the count is the number of records, and nothing is
    // merged by oid.
    auto list = QVRemoteKevraListResult::remoteKevraListResultFromRemoteKevras({ *remote, *remote });
    ASSERT_TRUE(list);
    EXPECT_EQ(list->meta()->totalCount(), 2);
    ASSERT_EQ(list->objects().size(), 2u);
    EXPECT_EQ(list->objects()[1], *meta);
    auto empty = QVRemoteKevraListResult::remoteKevraListResultFromRemoteKevras({});
    EXPECT_EQ(empty->meta()->totalCount(), 0);
    EXPECT_TRUE(empty->objects().empty());

    // This is the wrapped form of a list, with its own meta object and count, unlike the list made
    // from records above.
    auto answer = QVRemoteKevraListResult::modelFromJSONDictionary(parse(R"({"meta":{"total_count":1},"objects":[)" + metaJSON("") + "]}"));
    ASSERT_TRUE(answer.hasValue());
    EXPECT_EQ(answer->objects()[0].oid(), "m1");
    // The object has an id but lacks the owner and the other required keys, and no shorter list is
    // returned in its place.
    EXPECT_FALSE(QVRemoteKevraListResult::modelFromJSONDictionary(parse(R"({"meta":{"total_count":1},"objects":[{"id":"x"}]})")).hasValue())
        << "one bad element fails the list";
}

TEST(RemoteKevra, ConversionCarriesEveryFieldAndRefusesWhatTheDictionaryFormRefuses)
{
    struct Case {
        const char* name;
        std::string extra;
        bool converts;
        const char* thumbnail; // null: none
    } cases[] = {
        { "bare", "", true, nullptr },
        { "larger overview only", R"("preview_urls":{"larger_overview":"https://p.test/l.png"})", true, nullptr },
        { "overview", R"("preview_urls":{"overview":"https://p.test/o.png","larger_overview":"https://p.test/l.png"})", true, "https://p.test/o.png" },
        { "overview no URL", R"("preview_urls":{"overview":"http://[bad","larger_overview":"https://p.test/l.png"})", true, nullptr },
        // Read leniently as no URL, the required larger overview then has no value.
        { "larger overview no URL", R"("preview_urls":{"overview":"https://p.test/o.png","larger_overview":"http://[bad"})", false, nullptr },
    };
    // Every value differs from its default, so a field the conversion forgets can't pass
    // unnoticed.
    const std::string fields = R"("title":"T","description":"D","created_at":"2024-03-01T10:00:00","modified_at":"2024-03-02T11:30:00",)"
                               R"("current_version":3,"schema_version":"2","hash":"h","creation_token":"tok","storage_name":"s","is_new":true,)"
                               R"("showcase_prohibited":true,"user_permissions":{"can_edit":true,"can_delete":true})";
    for (const auto& c : cases) {
        auto remote = QVRemoteKevra::modelFromJSONDictionary(parse(remoteJSON(fields + (c.extra.empty() ? "" : "," + c.extra))));
        // Even a preview that is no URL lets the service's record build; the refusal, where there
        // is one, comes from the conversion below.
        ASSERT_TRUE(remote.hasValue()) << c.name << ": " << remote.error().description();
        auto meta = QVRemoteKevraMeta::remoteKevraMetaFromRemoteKevra(*remote);
        ASSERT_EQ(meta.has_value(), c.converts) << c.name;
        // Where conversion is refused there is nothing more to compare, and the case ends here.
        if (!meta)
            continue;
        // Both sides become an optional text, so that "no thumbnail" and "this address" can be
        // checked by one comparison.
        auto thumbnail = meta->thumbnailURL() ? std::optional<std::string>(meta->thumbnailURL()->absoluteString()) : std::nullopt;
        EXPECT_EQ(thumbnail, c.thumbnail ? std::optional<std::string>(c.thumbnail) : std::nullopt) << c.name;
        EXPECT_EQ(meta->title(), "T") << c.name;
        EXPECT_EQ(meta->description(), "D") << c.name;
        EXPECT_EQ(meta->createDate(), remote->createDate()) << c.name;
        EXPECT_EQ(meta->lastModifyDate(), remote->lastModifyDate()) << c.name;
        EXPECT_EQ(meta->currentVersion(), 3) << c.name;
        EXPECT_EQ(meta->xmlSchemaVersion(), "2") << c.name;
        EXPECT_EQ(meta->contentHash(), "h") << c.name;
        EXPECT_EQ(meta->creationToken(), "tok") << c.name;
        EXPECT_EQ(meta->storageName(), "s") << c.name;
        EXPECT_TRUE(meta->isNew()) << c.name;
        EXPECT_TRUE(meta->isShowcaseProhibited()) << c.name;
        EXPECT_TRUE(meta->userPermissions().canEdit() && meta->userPermissions().canDelete() && !meta->userPermissions().canComment()) << c.name;
        EXPECT_EQ(meta->previewURLs(), remote->previewURLs()) << c.name;
        // What the stored list keeps of it reads back as the same record.
        auto back = QVRemoteKevraMeta::modelWithArchivedValue(meta->archivedValue());
        // The archived form has to hold the whole record, or a library loaded from its store would
        // differ from the one just fetched.
        ASSERT_TRUE(back.hasValue()) << c.name;
        EXPECT_EQ(*back, *meta) << c.name;
    }
}

// A library keeps a record of every kevra: the URLs of one record that are equal are held once,
// whichever way the record was made, and the record reads and compares as before.
TEST(RemoteKevra, EqualURLsOfARecordAreHeldOnce)
{
    // The flags say which URLs must be the same object in memory, not just equal. A preview
    // missing from the text counts as not shared, as in the second case for the smaller overview
    // and the first frame.
    struct Case {
        const char* name;
        const char* previews;
        bool largerShared; // with the overview
        bool smallerShared; // with the overview or the larger
        bool firstFrameShared; // with the overview
    };
    const Case cases[] = {
        { "all one picture", R"({"overview":"https://p.test/o.png","larger_overview":"https://p.test/o.png","smaller_overview":"https://p.test/o.png","first_frame":"https://p.test/o.png"})", true, true, true },
        { "larger as the overview", R"({"overview":"https://p.test/o.png","larger_overview":"https://p.test/o.png"})", true, false, false },
        { "all different", R"({"overview":"https://p.test/o.png","larger_overview":"https://p.test/l.png","smaller_overview":"https://p.test/s.png","first_frame":"https://p.test/f.png"})", false, false, false },
        { "smaller as the larger", R"({"overview":"https://p.test/o.png","larger_overview":"https://p.test/l.png","smaller_overview":"https://p.test/l.png"})", false, true, false },
    };
    for (const auto& c : cases) {
        // The sharing is checked on the converted record and on the one read from its archive,
        // since they are built in two different ways.
        auto remote = QVRemoteKevra::modelFromJSONDictionary(parse(remoteJSON(std::string(R"("preview_urls":)") + c.previews)));
        ASSERT_TRUE(remote.hasValue()) << c.name;
        auto listed = QVRemoteKevraMeta::remoteKevraMetaFromRemoteKevra(*remote);
        ASSERT_TRUE(listed) << c.name;
        auto stored = QVRemoteKevraMeta::modelWithArchivedValue(listed->archivedValue());
        ASSERT_TRUE(stored.hasValue()) << c.name;
        EXPECT_EQ(*stored, *listed) << c.name;
        // Both records live in local optionals that outlast the loop, so pointing at them is
        // enough and no copy is made that could alter the sharing.
        for (const QVRemoteKevraMeta* meta : { &*listed, &*stored }) {
            const auto& previews = *meta->previewURLs();
            EXPECT_EQ(previews, *remote->previewURLs()) << c.name;
            // The accessors return references, so equal addresses mean one held URL. The thumbnail
            // comes from the overview and has to be the same object in every case of the table.
            EXPECT_EQ(&meta->thumbnailURL(), &previews.overview()) << c.name;
            EXPECT_EQ(&previews.largerOverview() == &previews.overview(), c.largerShared) << c.name;
            // The smaller overview may share with either neighbour: in the last case it equals the
            // larger one, while the overview is a different picture.
            EXPECT_EQ(&previews.smallerOverview() == &previews.overview() || &previews.smallerOverview() == &previews.largerOverview(),
                c.smallerShared)
                << c.name;
            EXPECT_EQ(&previews.firstFrame() == &previews.overview(), c.firstFrameShared) << c.name;
        }
    }
}

// The JSON way of a list answer: the body read as the session reads JSON, each element made a
// model; none when the body or an element does not read.
std::optional<std::vector<QVRemoteKevra>> readTheJSONWay(const std::string& body)
{
    // The body goes through the session's own JSON handling with a status and content type of a
    // normal answer, so the reference is what a real request would give and not a parser set up
    // differently.
    platform::net::HTTPResponse response;
    response.statusCode = 200;
    response.headerFields.add("Content-Type", "application/json");
    auto result = QVHTTPSessionManager::resultForResponseBody(QVResponseOutput::JSON, response, body);
    // get_if gives null when the result holds something other than JSON, so one test covers a
    // failed body and an unexpected kind of result.
    const auto* json = result ? std::get_if<Json::Value>(&*result) : nullptr;
    if (!json || !json->isArray())
        return std::nullopt;
    std::vector<QVRemoteKevra> models;
    for (const auto& element : *json) {
        auto model = QVRemoteKevra::modelFromJSONDictionary(element);
        // One element that doesn't build drops the whole list, the same rule the list models
        // follow.
        if (!model)
            return std::nullopt;
        models.push_back(std::move(*model));
    }
    return models;
}

// Which of a record's URLs are one: bit i*5+j when field i holds field j's URL.
unsigned sharedURLs(const QVRemoteKevraMeta& meta)
{
    // The caller must make sure that the record has previews, as they are read without a check.
    const auto& previews = *meta.previewURLs();
    // The order here fixes the bits: the overview is 0, the thumbnail 4. A larger overview shared
    // with the overview sets bit 1 * 5 + 0 = 5 and, the other way round, bit 1. The bits for a
    // field with itself are set in every result, and 25 bits fit an unsigned int.
    const std::optional<URL>* urls[] = { &previews.overview(), &previews.largerOverview(), &previews.smallerOverview(), &previews.firstFrame(),
        &meta.thumbnailURL() };
    unsigned bits = 0;
    for (unsigned i = 0; i < std::size(urls); ++i)
        for (unsigned j = 0; j < std::size(urls); ++j)
            bits |= (urls[i] == urls[j] ? 1u : 0u) << (i * 5 + j);
    return bits;
}

// The record as the service double lists it, with `extra` members after its own.
std::string listed(const std::string& extra = {})
{
    // The record has every key the quick reader asks for, a schema version included, and its two
    // previews are the same address, so that a typical list also exercises the sharing. Extra
    // members come without a leading comma.
    return R"({"oid":"k1","title":"Welcome","owner_id":7,"privacy":"public","public":true,"showcase_prohibited":false,"copyright":0,)"
           R"("current_version":3,"schema_version":"0","hash":"9b74c989","modified_at":"2026-03-01T10:00:00",)"
           R"("preview_urls":{"overview":"https://cdn.test/k1.png","larger_overview":"https://cdn.test/k1.png"})"
        + (extra.empty() ? "" : "," + extra) + "}";
}

// One of the records' fields given as `value`, the others as the double gives them.
std::string listedWith(const std::string& key, const std::string& value)
{
    std::string record = listed();
    // The colon is part of the search so that a value can't be taken for a key: the text has
    // "privacy":"public" before the key "public".
    auto at = record.find("\"" + key + "\":");
    // A key the record doesn't have is added at its end, in front of the closing brace.
    if (at == std::string::npos)
        return "[" + record.substr(0, record.size() - 1) + ",\"" + key + "\":" + value + "}]";
    // The 3 stands for two quotes and the colon. For oid the key is found at 1, and 1 + 3 + 3 = 7
    // is the opening quote of "k1".
    auto start = at + key.size() + 3;
    std::size_t end = start;
    // This looks for the end of the old value. Strings are jumped over whole, so a comma or brace
    // inside one doesn't count; braces raise and lower the depth, so the commas within
    // preview_urls are passed. The value ends at a comma at depth 0 or at the brace that closes
    // the record. Arrays and escaped quotes aren't followed, so listed() must have neither when
    // called without extra members.
    for (int depth = 0; end < record.size(); ++end) {
        char c = record[end];
        if (c == '"')
            end = record.find('"', end + 1);
        else if (c == '{')
            ++depth;
        else if (c == '}' && depth-- == 0)
            break;
        else if (c == ',' && depth == 0)
            break;
    }
    // The value goes in as raw text and need not be valid JSON. It may even bring further members,
    // which is how the cases with a repeated key are made.
    return "[" + record.substr(0, start) + value + record.substr(end) + "]";
}

// A case with quick false isn't necessarily a bad list: some of these texts are valid JSON that
// the quick reader hands over because it does not decide them itself.
struct ListCase {
    const char* name;
    std::string body;
    bool quick; // read straight from the text; otherwise left to the JSON way
};

// GoogleTest finds this by the argument's type and prints the name in place of the body, which can
// be long or hold bytes that are not UTF-8.
void PrintTo(const ListCase& c, std::ostream* out)
{
    *out << c.name;
}

class RemoteKevraListTextTest : public ::testing::TestWithParam<ListCase> {};

// Whatever the list reader reads gives the JSON way's records, field by field, with the same
// URLs held once in the library's records; what it is not sure of it leaves to the JSON way.
TEST_P(RemoteKevraListTextTest, ReadsAsTheJSONWayOrLeavesItToIt)
{
    const auto& c = GetParam();
    auto quick = QVRemoteKevra::modelsFromJSONArrayText(c.body);
    // An answer where none is expected counts as much as a missing one: reading a doubtful text
    // quickly could give records the JSON way would refuse or read differently.
    ASSERT_EQ(quick.has_value(), c.quick);
    if (!quick)
        return;
    auto full = readTheJSONWay(c.body);
    // A text the quick reader took must be readable the JSON way too; otherwise it would have
    // accepted more than the reference does.
    ASSERT_TRUE(full);
    ASSERT_EQ(quick->size(), full->size());
    for (std::size_t i = 0; i < full->size(); ++i) {
        const auto& a = (*quick)[i];
        const auto& b = (*full)[i];
        EXPECT_EQ(a, b) << i;
        // Equality of the records alone would miss a field that comparison leaves out, so the
        // property values and, below, the written JSON are compared as well.
        EXPECT_EQ(platform::foundation::describe(PropertyValue(a.dictionaryValue())), platform::foundation::describe(PropertyValue(b.dictionaryValue())))
            << i;
        EXPECT_EQ(*a.JSONDictionary(), *b.JSONDictionary()) << i;
        auto listedA = QVRemoteKevraMeta::remoteKevraMetaFromRemoteKevra(a);
        auto listedB = QVRemoteKevraMeta::remoteKevraMetaFromRemoteKevra(b);
        // A record may convert in neither way, for instance when its larger overview is no URL;
        // what matters is that both ways agree on it.
        ASSERT_EQ(listedA.has_value(), listedB.has_value()) << i;
        if (!listedA)
            continue;
        EXPECT_EQ(*listedA, *listedB) << i;
        EXPECT_EQ(listedA->archivedValue(), listedB->archivedValue()) << i;
        // sharedURLs needs previews, and a record whose previews are null converts without any.
        if (listedA->previewURLs()) {
            EXPECT_EQ(sharedURLs(*listedA), sharedURLs(*listedB)) << i;
        }
    }
}

std::string nested(int depth)
{
    // Gives arrays inside one another, for a depth of 2 the text [[]]. The table uses it at 20,
    // which is read quickly, and at 70, which is not.
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores. Many cases come in pairs around a border: eighteen digits fit 64 bits whatever they
// are, while nineteen may not and are left to the JSON way; 2147483648 is one more than a 32-bit
// version can hold. A repeated key the reader knows is left too, as it would have to choose
// between two values, but a repeated unknown key is skipped like any other.
INSTANTIATE_TEST_SUITE_P(RemoteKevra, RemoteKevraListTextTest, ::testing::Values(
    ListCase { "typical", "[" + listed() + "," + listed() + "]", true },
    ListCase { "empty", " [ ] ", true },
    ListCase { "indented", "[\n  {\"oid\" : \"k2\",\t\"owner_id\" : 7 , \"privacy\":\"private\",\"public\":false,\"copyright\":1,\r\n"
                           "   \"schema_version\":\"2\"}\n]\n", true },
    ListCase { "every_field", "[" + listed(R"("description":"Numbers \"and\" plans","created_at":"2025-10-26T02:30:00.250",)"
                                      R"("creation_token":"t-1","copyright_as_str":"ALL","storage_name":"s1","is_new":true,)"
                                      R"("absolute_landing_url":"https://kevra.test/k1/","user_permissions":{"can_edit":true,"can_comment":false,)"
                                      R"("can_delete":1,"can_make_copy":true,"can_admin":{"x":[1,2.5,-3e2,null]}},"tags":["a",{"b":false}])")
                  + "]", true },
    ListCase { "all_previews", listedWith("preview_urls", R"({"first_frame":"https://cdn.test/f.png","overview":"https://cdn.test/o.png",)"
                                                           R"("smaller_overview":"https://cdn.test/o.png","larger_overview":"https://cdn.test/l.png"})"), true },
    ListCase { "short_escapes", listedWith("title", R"("a\"b\\c\/d\n\t\r\b\f")"), true },
    ListCase { "escaped_url", listedWith("preview_urls", R"({"overview":"https:\/\/cdn.test\/k1.png","larger_overview":"https://cdn.test/k1.png"})"), true },
    ListCase { "unicode_escape", listedWith("title", R"("caf\u00e9")"), false },
    ListCase { "unicode_escape_in_skipped", listedWith("notes", R"("\ud83d\ude00")"), false },
    ListCase { "raw_utf8", listedWith("title", "\"caf\xc3\xa9 \xe2\x82\xac\""), true },
    ListCase { "invalid_utf8", listedWith("title", "\"caf\xc3\""), false },
    ListCase { "control_character", listedWith("title", "\"a\tb\""), false },
    ListCase { "number_flag", listedWith("public", "0"), true },
    ListCase { "real_flag", listedWith("public", "0.5"), false },
    ListCase { "real_owner", listedWith("owner_id", "7.0"), false },
    ListCase { "exponent_owner", listedWith("owner_id", "7e0"), false },
    ListCase { "negative_owner", listedWith("owner_id", "-7"), true },
    ListCase { "leading_zero", listedWith("owner_id", "07"), false },
    ListCase { "negative_zero", listedWith("current_version", "-0"), false },
    ListCase { "nineteen_digits", listedWith("owner_id", "1234567890123456789"), false },
    ListCase { "eighteen_digits", listedWith("owner_id", "123456789012345678"), true },
    ListCase { "version_beyond_int32", listedWith("current_version", "2147483648"), false },
    ListCase { "copyright_two", listedWith("copyright", "2"), false },
    ListCase { "copyright_real", listedWith("copyright", "1.0"), false },
    ListCase { "skipped_real_overflow", listedWith("score", "1e400"), false },
    ListCase { "skipped_subnormal", listedWith("score", "4.9e-324"), false },
    ListCase { "special_float", listedWith("score", "NaN"), false },
    ListCase { "no_schema_version", R"([{"oid":"k1","owner_id":7,"privacy":"public","public":true,"copyright":0}])", false },
    ListCase { "null_schema_version", listedWith("schema_version", "null"), false },
    ListCase { "numeric_schema_version", listedWith("schema_version", "2"), false },
    ListCase { "no_oid", R"([{"owner_id":7,"privacy":"public","public":true,"copyright":0,"schema_version":"0"}])", false },
    ListCase { "null_oid", listedWith("oid", "null"), false },
    ListCase { "null_copyright", listedWith("copyright", "null"), false },
    ListCase { "null_fields", listedWith("title", "null").substr(0, listedWith("title", "null").size() - 2)
                                  + R"(,"description":null,"created_at":null,"user_permissions":null,"is_new":null,"notes":null}])", true },
    ListCase { "null_previews", listedWith("preview_urls", "null"), true },
    ListCase { "no_larger_overview", listedWith("preview_urls", R"({"overview":"https://cdn.test/k1.png"})"), false },
    ListCase { "null_larger_overview", listedWith("preview_urls", R"({"overview":"https://cdn.test/k1.png","larger_overview":null})"), false },
    ListCase { "lenient_previews", listedWith("preview_urls", R"({"overview":12,"larger_overview":"not a url","first_frame":{"a":[1]}})"), true },
    ListCase { "numeric_oid", listedWith("oid", "12"), false },
    ListCase { "numeric_title", listedWith("title", "12"), false },
    ListCase { "text_owner", listedWith("owner_id", "\"7\""), false },
    ListCase { "text_flag", listedWith("public", "\"true\""), false },
    ListCase { "permissions_as_list", listedWith("user_permissions", "[true]"), false },
    ListCase { "previews_as_text", listedWith("preview_urls", "\"https://cdn.test/k1.png\""), false },
    ListCase { "landing_url_no_url", listedWith("absolute_landing_url", "\"not a url\""), false },
    ListCase { "date_no_date", listedWith("modified_at", "\"yesterday\""), false },
    ListCase { "date_as_number", listedWith("modified_at", "1700000000"), false },
    ListCase { "duplicate_field", listedWith("title", R"("one","title":"two")"), false },
    ListCase { "duplicate_permission", listedWith("user_permissions", R"({"can_edit":true,"can_edit":false})"), false },
    ListCase { "duplicate_preview", listedWith("preview_urls", R"({"larger_overview":"https://cdn.test/a.png","larger_overview":"https://cdn.test/b.png"})"), false },
    ListCase { "duplicate_unknown", listedWith("notes", R"("a","notes":"b")"), true },
    ListCase { "nested_unknown", listedWith("notes", nested(20)), true },
    ListCase { "deeply_nested_unknown", listedWith("notes", nested(70)), false },
    ListCase { "object_at_top", listed(), false },
    ListCase { "element_not_object", "[" + listed() + ",3]", false },
    ListCase { "trailing_comma", "[" + listed() + ",]", false },
    ListCase { "comment", "[" + listed() + "/* more */]", false },
    ListCase { "text_after_the_list", "[" + listed() + "] []", false },
    ListCase { "byte_order_mark", "\xef\xbb\xbf[" + listed() + "]", false },
    ListCase { "cut_short", "[" + listed().substr(0, 40), false } ),
    [](auto& info) { return std::string(info.param.name); });

TEST(RemoteKevra, ChecksumsAndRevisions)
{
    // The word UNKNOWN in place of a hash is a valid answer with its own meaning; a missing hash,
    // two lines on, is refused.
    EXPECT_TRUE(QVRemoteKevraChecksum::modelFromJSONDictionary(parse(R"({"hash":"UNKNOWN"})"))->isUnknown());
    EXPECT_FALSE(QVRemoteKevraChecksum::modelFromJSONDictionary(parse(R"({"hash":"ab12"})"))->isUnknown());
    EXPECT_FALSE(QVRemoteKevraChecksum::modelFromJSONDictionary(parse(R"({})")).hasValue());
    // The revision reads from text and from a number alike, but it is written back as text in both
    // cases.
    for (const char* text : { R"({"version":"17"})", R"({"version":17})" }) {
        auto revision = QVRemoteKevraRevision::modelFromJSONDictionary(parse(text));
        ASSERT_TRUE(revision.hasValue()) << text;
        EXPECT_EQ(revision->revisionNumber(), 17) << text;
        EXPECT_EQ((*revision->JSONDictionary())["version"], Json::Value("17"));
    }
    // The whole text has to be a number: reading the 1 and dropping the rest would give a wrong
    // revision.
    EXPECT_FALSE(QVRemoteKevraRevision::modelFromJSONDictionary(parse(R"({"version":"1x"})")).hasValue());
}

} // namespace

// Checks that separately made optionals of an empty or one-byte text point at one shared value,
// while longer texts get a value each unless they are copied.
TEST(SharedOptional, TextsOfNoOrOneCharacterAreOneNodeForAll)
{
    struct Case {
        std::string text;
        bool shared;
    };
    // The single-byte cases include both ends of the range: a zero byte, which must stay apart
    // from the empty text, and 0xff, which is negative where char is signed. "10" is the shortest
    // text here that isn't shared.
    const Case cases[] = {
        { "", true },
        { "0", true },
        { "2", true },
        { std::string(1, '\0'), true },
        { "\xff", true },
        { "10", false },
        { "hash-demo1", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        // The two are built from separate optionals, so one address for both can't come from
        // copying one into the other.
        QVSharedOptional<std::string> a(std::optional<std::string>(c.text));
        QVSharedOptional<std::string> b(std::optional<std::string>(c.text));
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(*a, c.text);
        EXPECT_EQ(a, b);
        // Addresses are compared in both directions: short texts must share, and longer ones must
        // not be merged just because they are equal.
        EXPECT_EQ(&a.value() == &b.value(), c.shared);
        {
            // The inner block ends the copy's life before the move, so the value read afterwards
            // shows that letting go of one holder leaves the value to the others. For the shared
            // texts this also holds while b still points at the same value.
            QVSharedOptional<std::string> copy = a;
            EXPECT_EQ(&copy.value(), &a.value()) << "a copy shares its node";
        }
        // From here on the value is read through the new holder, not through the one it was moved
        // from.
        QVSharedOptional<std::string> moved = std::move(a);
        EXPECT_EQ(*moved, c.text) << "the copy gone, the node is still there";
    }
    // No value is a state of its own and differs from the empty text, which has one.
    EXPECT_FALSE(QVSharedOptional<std::string>(std::nullopt).has_value());
}
