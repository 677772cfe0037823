#include <app/editor/services/media_upload.h>

#include <gtest/gtest.h>

namespace {

using Parameters = std::map<std::string, std::string>;

struct RecordCase {
    const char* name;
    Parameters parameters;
    const char* mimeType;
    bool conversion;
    bool original;
    bool converted;
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class MediaUploadRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(MediaUploadRecord, DecidesOnConversionFromTheTypeAndTheEditorsWish)
{
    const auto& c = GetParam();
    auto upload = QVMediaUpload::initWithParameters(c.parameters);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->mimeType(), c.mimeType);
    EXPECT_EQ(upload->isConversionNeeded(), c.conversion);
    EXPECT_EQ(upload->isOriginalFileNeeded(), c.original);
    EXPECT_EQ(upload->isConvertedFileNeeded(), c.converted);
    EXPECT_EQ(upload->state(), QVMediaUploadState::initial);
    EXPECT_FALSE(upload->uploadInitResult());
}

INSTANTIATE_TEST_SUITE_P(Records, MediaUploadRecord,
    ::testing::Values(RecordCase { "png", { { "filename", "a.png" }, { "size", "1024" } }, "image/png", false, true, false },
        RecordCase { "png converted only", { { "filename", "a.png" }, { "size", "1024" }, { "conversion", "1" } }, "image/png", true, false, true },
        RecordCase { "png both", { { "filename", "a.png" }, { "size", "1024" }, { "conversion", "2" } }, "image/png", true, true, false },
        RecordCase { "conversion seven", { { "filename", "a.png" }, { "size", "1" }, { "conversion", "7" } }, "image/png", false, true, false },
        RecordCase { "conversion negative", { { "filename", "a.png" }, { "size", "1" }, { "conversion", "-1" } }, "image/png", false, true, false },
        RecordCase { "conversion letters", { { "filename", "a.png" }, { "size", "1" }, { "conversion", "ab" } }, "image/png", false, true, false },
        RecordCase { "conversion leading blanks", { { "filename", "a.png" }, { "size", "1" }, { "conversion", "  2x" } }, "image/png", true, true, false },
        RecordCase { "size zero", { { "filename", "a.mp4" }, { "size", "0" } }, "video/mp4", false, true, false },
        RecordCase { "pdf in capitals", { { "filename", "X.PDF" }, { "size", "5" } }, "application/pdf", true, true, true },
        RecordCase { "no extension", { { "filename", "notes" }, { "size", "5" } }, "application/octet-stream", true, true, false },
        RecordCase { "svg", { { "filename", "a.svg" }, { "size", "5" } }, "image/svg+xml", true, true, false }),
    [](const auto& info) {
        std::string name = info.param.name;
        for (auto& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(MediaUploadRecordRefusal, FailsWithoutAFileNameOrAnUnsignedSize)
{
    for (const auto& parameters : std::vector<Parameters> { {}, { { "size", "1" } }, { { "filename", "a.png" } },
             { { "filename", "a.png" }, { "size", "12a" } }, { { "filename", "a.png" }, { "size", "-1" } },
             { { "filename", "a.png" }, { "size", "" } }, { { "filename", "a.png" }, { "size", "99999999999999999999999" } } })
        EXPECT_FALSE(QVMediaUpload::initWithParameters(parameters)) << parameters.size();
}

TEST(MediaUploadRecordIdentity, MintsFreshIdsAndLocalURLsWithTheLowerCasedExtension)
{
    auto first = QVMediaUpload::initWithParameters({ { "filename", "Holiday.Photo.JPG" }, { "size", "3" }, { "album", "x" } });
    auto second = QVMediaUpload::initWithParameters({ { "filename", "other.jpg" }, { "size", "3" } });
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->uploadID().size(), 36u);
    EXPECT_EQ(first->uploadID(), [&] {
        auto upper = first->uploadID();
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    EXPECT_NE(first->uploadID(), second->uploadID());
    EXPECT_LT(first->mediaID(), 0);
    EXPECT_LT(second->mediaID(), first->mediaID());
    EXPECT_EQ(first->extraParameters(), (Parameters { { "album", "x" } }));
    EXPECT_EQ(first->fileExtension(), "jpg");
    EXPECT_EQ(first->originalFileExtension(), "JPG");
    ASSERT_TRUE(first->mediaURL());
    EXPECT_EQ(first->mediaURL()->absoluteString(), qv_localMediaNamePrefix() + first->uploadID() + ".jpg");
    EXPECT_EQ(qv_localMediaNamePrefix(), "//kevra-local/");
}

TEST(MediaUploadRecordIdentity, AnExtensionNoURLCanCarryGivesNoMediaURL)
{
    auto upload = QVMediaUpload::initWithParameters({ { "filename", "a.p g" }, { "size", "3" } });
    ASSERT_TRUE(upload);
    EXPECT_FALSE(upload->mediaURL());
}

TEST(MediaUploadEnumerations, RawValuesOutsideTheRangeGiveNone)
{
    EXPECT_EQ(QVMediaConversionRequirementFromRaw(2), QVMediaConversionRequirement::originalAndConverted);
    EXPECT_FALSE(QVMediaConversionRequirementFromRaw(3));
    EXPECT_EQ(QVMediaUploadStateFromRaw(5), QVMediaUploadState::failed);
    EXPECT_FALSE(QVMediaUploadStateFromRaw(6));
}

} // namespace
