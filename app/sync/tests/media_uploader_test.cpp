/*
 * Tests the uploader as a whole: local media named by entities goes up, is converted if the
 * service asks for it, and ends in the store under its remote address. A batch yields one list of
 * entity copies that carry the remote id and address, or an error and no copies. Entities are
 * handled in order, and a failure ends the batch there, which the tests see from the number of
 * uploads. Conversion tests alternate between waiting for a status answer and advancing the clock,
 * because the next poll is due by that clock.
 */
#include "media_upload_fixture.h"

#include <app/foundation/async/continuation.h>

#include <testing/foundation/log_capture.h>

using MediaUploaderTest = MediaUploadTest;

TEST_F(MediaUploaderTest, UploadsEachLocalNameOnceAndReturnsACopyOfEveryEntityNamingIt)
{
    putLocal("clip.mp4", "local bytes");
    // Three entities share one local name, so there is one upload but three copies.
    auto outcome = upload({ entity("o1", "clip.mp4"), entity("o2", "clip.mp4"), entity("o3", "clip.mp4") });
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_EQ(outcome.values.size(), 1u);
    // Progress counts distinct names: one name goes straight from 0 to 1.
    EXPECT_EQ(progress, (std::vector<float> { 0.0f, 1.0f }));
    EXPECT_EQ(desk->bucketUploads().size(), 1u);
    const auto& copies = outcome.values[0];
    ASSERT_EQ(copies.size(), 3u);
    auto remote = service->baseURL() + "/media/files/41.mp4";
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(copies[i].objectID(), "o" + std::to_string(i + 1)) << "callers pair the copies by object id";
        EXPECT_EQ(copies[i].resourceID(), "41");
        EXPECT_EQ(copies[i].resourceURLString(), remote);
        EXPECT_EQ(copies[i].localName(), remote);
    }
    // The content is in the store twice afterwards, under the local name and under the remote
    // address.
    EXPECT_EQ(stored("clip.mp4"), "local bytes");
    EXPECT_EQ(stored(remote), "local bytes");
    EXPECT_TRUE(files->removed.empty()) << "the kevra's own file is never removed";

    outcome = upload({});
    ASSERT_EQ(outcome.values.size(), 1u);
    EXPECT_TRUE(outcome.values[0].empty());
    // An empty batch still reports its start and delivers an empty list, but no final 1.
    EXPECT_EQ(progress, (std::vector<float> { 0.0f }));
}

TEST_F(MediaUploaderTest, AnnouncesTheLocalNamesExtensionAndForcesConversionOfFlashVideo)
{
    struct Case {
        std::string localName;
        std::string announcedExtension;
        std::optional<std::string> forced;
    };
    // The upper-case ".FLV" is announced unchanged and still recognised for forced conversion; "c"
    // has no extension to lend.
    const std::vector<Case> cases { { "a.FLV", ".FLV", "1" }, { "b.mp4", ".mp4", std::nullopt }, { "c", "", std::nullopt } };
    for (const auto& c : cases)
        putLocal(c.localName, "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.localName);
        auto outcome = upload({ entity("o", c.localName) });
        ASSERT_FALSE(outcome.error) << outcome.error->description();
        auto form = initForms().back();
        // The stored file has no extension of its own: the local name lends it one.
        if (!c.announcedExtension.empty()) {
            EXPECT_EQ(std::filesystem::path(form["filename"]).extension(), c.announcedExtension) << form["filename"];
        }
        EXPECT_EQ(form.count("force_conversion") ? std::optional<std::string>(form["force_conversion"]) : std::nullopt, c.forced);
    }
}

TEST_F(MediaUploaderTest, AnEntityWithoutAUsableNameIsSkippedOrFailsTheBatch)
{
    for (auto name : { "a.png", "b.png", "c.png" })
        putLocal(name, name);
    DiagnosticLogRecorder::shared().start();
    // The last argument chooses between the two behaviours: true skips the entity without a name
    // and logs it, false makes it an error.
    auto outcome = upload({ entity("o1", "a.png"), entity("bad", ""), entity("o3", "b.png"), entity("o4", "c.png") }, true);
    auto logged = DiagnosticLogRecorder::shared().stop();
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_EQ(outcome.values.size(), 1u);
    EXPECT_EQ(desk->bucketUploads().size(), 3u);
    ASSERT_FALSE(progress.empty());
    // The skipped entity counts in the total but not as done: 3 of 4 names gives 0.75, so a batch
    // that skips something ends below 1.
    EXPECT_FLOAT_EQ(progress.back(), 0.75f);
    std::vector<std::string> ids;
    for (const auto& copy : outcome.values[0])
        ids.push_back(*copy.objectID());
    EXPECT_EQ(ids, (std::vector<std::string> { "o1", "o3", "o4" }));
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
        [](const auto& m) { return m.text == "Local media url of entity is nil while uploading media."; }));

    outcome = upload({ entity("o1", "a.png"), entity("bad", ""), entity("o3", "b.png") }, false);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches(kQVMediaUploaderErrorDomain, -1));
    EXPECT_TRUE(outcome.error->value("entity"));
    EXPECT_TRUE(outcome.values.empty());
    // Three uploads from the first batch plus "a.png", which is sent again. "b.png" comes after
    // the bad entity and is not reached.
    EXPECT_EQ(desk->bucketUploads().size(), 4u) << "the batch ends at the bad entity";
}

TEST_F(MediaUploaderTest, PollsAConversionOnTheClockThenStoresItsDownloadedResultAndVideoStill)
{
    desk->setNeedsConversion(true);
    // Three running answers and one finished: the first query goes out without a wait, the other
    // three after one interval each.
    desk->scriptStatuses({ 2, 2, 2, 5 });
    putLocal("clip.mov", "raw video");
    // The still is found by its name, the video's with ".jpg" in place of ".mov".
    putLocal("clip.jpg", "still");
    // Taken before the upload starts, so that the polling timer shows up as an increase.
    auto timers = clock->pendingCount();
    auto result = std::make_shared<std::optional<Entities>>();
    // Each file the batch stores is told first, while it is not there yet.
    std::mutex lock;
    std::vector<std::pair<std::string, bool>> told;
    auto subscription = uploader
                            ->uploadMediaFilesForEntitiesTellingStores({ entity("v", "clip.mov", QVKevraDOMMediaEntityTypeVideo) }, storageID,
                                kQVMediaUploaderDefaultPollingInterval, false, nullptr,
                                [&](const URL& url) {
                                    // The store is asked inside the callback, since this is the
                                    // moment that has to come before the write.
                                    bool there = stored(url.absoluteString()).has_value();
                                    std::lock_guard guard(lock);
                                    told.emplace_back(url.absoluteString(), there);
                                })
                            .subscribe([result](const Entities& copies) { *result = copies; });
    for (std::size_t round = 1; round <= 3; ++round) {
        awaitStatusRound(round, timers);
        // 1.9 seconds must not trigger a query; the further 0.1 completes the two-second interval.
        advance(1.9);
        EXPECT_EQ(requestsTo("/media/conversion/status"), round) << "not before the interval";
        advance(0.1);
    }
    ASSERT_TRUE(testing::support::runMainUntil([&] { return result->has_value(); }));
    EXPECT_EQ(requestsTo("/media/conversion/status"), 4u);
    EXPECT_EQ(requestsTo("/media/conversion/finish"), 1u);
    ASSERT_EQ((*result)->size(), 1u);
    auto remote = service->baseURL() + "/media/origin/42.mp4";
    EXPECT_EQ((*result)->front().resourceID(), "42");
    EXPECT_EQ((*result)->front().localName(), remote);
    EXPECT_EQ(stored(remote), "origin:42.mp4") << "the converted file, not the raw one";
    // The still is stored under an address that belongs to the converted video, with the same 42
    // in its name.
    EXPECT_EQ(stored(service->baseURL() + "/converted/origin/42.jpg"), "still");
    {
        std::lock_guard guard(lock);
        // The order counts as well: the video is told before its still, and both are absent at
        // that time.
        EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>> { { remote, false }, { service->baseURL() + "/converted/origin/42.jpg", false } }));
    }
    ASSERT_EQ(files->removed.size(), 1u) << "the downloaded conversion is a temporary file";
    EXPECT_FALSE(std::filesystem::exists(files->removed[0]));
}

TEST_F(MediaUploaderTest, AConversionThatFailsOrYieldsOtherThanOneArtefactFailsTheBatch)
{
    putLocal("clip.mov", "raw");
    desk->setNeedsConversion(true);
    // This script serves the first upload alone. The second one runs without a new script and gets
    // as far as the finish call.
    desk->scriptStatuses({ 6 });
    auto outcome = upload({ entity("v", "clip.mov", QVKevraDOMMediaEntityTypeVideo) });
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->matches(kQVMediaUploaderErrorDomain, -1));
    EXPECT_TRUE(outcome.error->value("statusResult"));

    desk->setFinishedMediaCount(2);
    DiagnosticLogRecorder::shared().start();
    outcome = upload({ entity("v", "clip.mov", QVKevraDOMMediaEntityTypeVideo) });
    auto logged = DiagnosticLogRecorder::shared().stop();
    ASSERT_TRUE(outcome.error);
    // Two converted files leave open which one replaces the entity's media, so the batch fails,
    // logs the case and stores neither.
    EXPECT_TRUE(outcome.error->matches(QVContinuationErrorDomain, -1));
    EXPECT_TRUE(outcome.error->value("input"));
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const auto& m) { return m.text.rfind("conversion resulted in more than 1 artifacts! ", 0) == 0; }));
    EXPECT_FALSE(stored(service->baseURL() + "/media/origin/42.mp4"));
}

TEST_F(MediaUploaderTest, MediaOrAStillTheStoreRefusesFailsTheBatch)
{
    struct Case {
        const char* name;
        bool conversion;
        std::string occupied; // under the service's address
    };
    // The first case stores the uploaded file itself and needs no status; the second stores the
    // converted video and then fails on its still.
    const std::vector<Case> cases {
        { "the uploaded media", false, "/media/files/41.mp4" },
        { "the video's still", true, "/converted/origin/42.jpg" },
    };
    putLocal("clip.mov", "raw video");
    putLocal("clip.jpg", "still");
    putLocal("a.png", "image");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk->setNeedsConversion(c.conversion);
        desk->scriptStatuses({ 5 });
        // The folder from the first case stays, but the second case writes to other addresses and
        // isn't affected by it.
        occupy(service->baseURL() + c.occupied);
        auto uploadsBefore = desk->bucketUploads().size();
        auto outcome = upload({ entity("v", "clip.mov", QVKevraDOMMediaEntityTypeVideo), entity("i", "a.png") });
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(outcome.error->matches(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite))
            << outcome.error->description();
        EXPECT_TRUE(outcome.values.empty()) << "no copies name media the kevra lacks";
        // One more upload, the video's: "a.png" comes second in the batch and must not be sent
        // after the failure.
        EXPECT_EQ(desk->bucketUploads().size(), uploadsBefore + 1) << "the batch ends at the refused media";
    }
}

TEST_F(MediaUploaderTest, DisposalStopsTheStatusPolling)
{
    putLocal("clip.mov", "raw");
    desk->setNeedsConversion(true);
    // Enough running answers that the polling would go on through the whole test if nothing
    // stopped it.
    desk->scriptStatuses(std::vector<int>(50, 2));
    auto timers = clock->pendingCount();
    auto subscription = uploader->uploadMediaFilesForEntities({ entity("v", "clip.mov", QVKevraDOMMediaEntityTypeVideo) }, storageID, 2.0, false, nullptr)
                            .subscribe();
    awaitStatusRound(1, timers);
    advance(2.0);
    awaitStatusRound(2, timers);
    // Disposed while a timer is pending, the moment at which a forgotten timer would still send a
    // query.
    subscription.dispose();
    // Ten intervals pass, yet the count stays at the two queries made before.
    advance(20.0);
    EXPECT_EQ(requestsTo("/media/conversion/status"), 2u);
}

class MediaUploaderLimitsTest : public MediaUploadTest {
protected:
    // With polls two seconds apart, the deadline of 11 leaves room for queries at about 0, 2, 4,
    // 6, 8 and 10 seconds.
    void SetUp() override { start({ .conversionDeadline = 11.0, .maximumFailedStatusQueries = 3 }); }
};

TEST_F(MediaUploaderLimitsTest, AConversionIsGivenUpAfterItsDeadlineOrARunOfFailedQueries)
{
    struct Case {
        std::vector<int> statuses;
        std::size_t queries;
        const char* carried;
    };
    // Failures in a row count, one answer in between starts the count again; the deadline
    // falls before the seventh round.
    for (const auto& c : { Case { { -500, -500, 2, -500, -500, -500 }, 6, "error" }, Case { std::vector<int>(10, 2), 6, "statusResult" } }) {
        putLocal("clip.mov", "raw");
        desk->setNeedsConversion(true);
        desk->scriptStatuses(c.statuses);
        // Requests of the first case remain in the record, so the second counts from here.
        auto before = requestsTo("/media/conversion/status");
        auto timers = clock->pendingCount();
        auto failure = std::make_shared<std::optional<Error>>();
        auto subscription = uploader->uploadMediaFilesForEntities({ entity("v", "clip.mov", QVKevraDOMMediaEntityTypeVideo) }, storageID, 2.0, false, nullptr)
                                .subscribe(nullptr, [failure](const Error& e) { *failure = e; });
        // The loop stops one round short: the sixth answer must bring the failure without a
        // further advance of the clock.
        for (std::size_t round = 1; round < c.queries; ++round) {
            awaitStatusRound(before + round, timers);
            advance(2.0);
        }
        ASSERT_TRUE(testing::support::runMainUntil([&] { return failure->has_value(); }));
        EXPECT_EQ(requestsTo("/media/conversion/status") - before, c.queries);
        EXPECT_TRUE((*failure)->matches(kQVMediaUploaderErrorDomain, -1));
        EXPECT_TRUE((*failure)->value(c.carried)) << (*failure)->description();
        EXPECT_EQ(requestsTo("/media/conversion/finish"), 0u);
    }
}
