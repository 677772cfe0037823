#include "upload_fixture.h"

#include <testing/support/write_faults.h>

using testing::support::runOncePerWrite;
using testing::support::WriteFaults;

namespace {

// A stored kevra uploaded to the server, once per local write the upload makes with that
// write failing.
class UploadFaults : public UploadOperationTest {
protected:
    void makeLibrary()
    {
        serverHas("synced");
        ASSERT_TRUE(xmlStore->writeXML(kDocument));
    }

    bool upload()
    {
        auto operation = run(synced(), makeMeta("k1"));
        return operation->state() == kQVSyncOperationStateFinished;
    }

    // The document is the stored one, or the stored one with the media's new identities.
    void whole()
    {
        auto xml = xmlStore->xml();
        ASSERT_TRUE(xml) << "the document is gone";
        if (*xml == kDocument)
            return;
        auto ids = resourceIDsByObjectID(*xml);
        EXPECT_EQ(ids["i1"], "r-i1") << "the document is neither the old one nor the new one: " << *xml;
        EXPECT_EQ(ids["i2"], "r-i2") << "the document is neither the old one nor the new one: " << *xml;
    }
};

TEST_F(UploadFaults, UploadOfAStoredKevra)
{
    WriteFaults faults(temp.path());
    runOncePerWrite(faults,
        { [&] { makeLibrary(); }, [&] { return upload(); }, [&] { whole(); },
            [&] {
                auto ids = resourceIDsByObjectID(xmlStore->xml().value_or(""));
                EXPECT_EQ(ids["i1"], "r-i1");
                EXPECT_EQ(ids["i2"], "r-i2");
            },
            // A failed stage runs again, up to four times.
            true });
}

} // namespace
