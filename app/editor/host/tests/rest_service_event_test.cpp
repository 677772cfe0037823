/*
 * Checks that the REST service event classes agree with the macro table that lists them, and that
 * what is put into an event comes back from its accessors. Names can be read from the class
 * constants or from an event object, and both ways have to give the same text.
 */
#include <app/editor/host/rest_service_event.h>

#include <platform/ui/alert.h>

#include <gtest/gtest.h>

namespace {

TEST(QVRESTServiceEvent, EachClassCarriesTheNamesOfTheTable)
{
    std::vector<std::pair<std::string, std::string>> classNames;
// The table expands to one line for each row, so the classes' constants are collected in table
// order and compared with the runtime list in that same order. A new row also changes the count
// below.
#define QV_CLASS_NAMES(Category, Class, Name) classNames.emplace_back(Class::kCategoryName, Class::kEventName);
    QV_REST_SERVICE_EVENTS(QV_CLASS_NAMES)
#undef QV_CLASS_NAMES
    EXPECT_EQ(classNames, qv_restServiceEventNames());
    EXPECT_EQ(classNames.size(), 11u);

    QVRESTDialogEventShowAlert alert(platform::ui::Alert::create());
    EXPECT_EQ(alert.categoryName(), "RESTDialogEvent");
    EXPECT_EQ(alert.eventName(), "showAlert");
    EXPECT_EQ(std::string(QVRESTDialogEventShowAlert::kCategoryName), "RESTDialogEvent");
    EXPECT_FALSE(alert.completionHandler()) << "made without one";
    // An event made without a handler lists the alert alone; the missing handler gets no empty
    // entry.
    EXPECT_EQ(alert.eventArguments().size(), 1u);
    EXPECT_EQ(alert.eventArguments().count("alert"), 1u);
    EXPECT_TRUE(alert.alert());

    long answered = 0;
    QVRESTDialogEventShowAlert withHandler(platform::ui::Alert::create(), [&](long code) { answered = code; });
    ASSERT_TRUE(withHandler.completionHandler());
    (*withHandler.completionHandler())(1001);
    EXPECT_EQ(answered, 1001);
}

TEST(QVRESTServiceEvent, ArgumentsReadBackAndPlainEventsHaveNone)
{
    // Held through the base class, so the names and arguments are read by way of the common
    // interface, as a receiver of any event would.
    std::vector<std::unique_ptr<QVRESTServiceEvent>> plain;
    plain.push_back(std::make_unique<QVRESTInteropServiceEventResolveConflictBySavingACopy>());
    plain.push_back(std::make_unique<QVRESTInteropServiceEventResolveConflictByDiscardingChanges>());
    plain.push_back(std::make_unique<QVRESTInteropServiceEventResolveConflictByKeepingLocalVersion>());
    plain.push_back(std::make_unique<QVRESTInteropServiceEventShowPresentLinkDialog>());
    plain.push_back(std::make_unique<QVRESTInteropServiceEventShowShareDialog>());
    for (const auto& event : plain) {
        EXPECT_EQ(event->categoryName(), "RESTInteropServiceEvent");
        EXPECT_TRUE(event->eventArguments().empty()) << event->eventName();
    }

    EXPECT_TRUE(QVRESTInteropServiceEventSetIsDocumentDirty(true).isDirty());
    EXPECT_FALSE(QVRESTInteropServiceEventSetIsDocumentDirty(false).isDirty());
    platform::foundation::PropertyDictionary js { { "eventName", "didLoadViewer" } };
    EXPECT_EQ(QVRESTInteropServiceEventHandleJSEvent(js).jsEvent(), js);
    // Both entities belong to o1, but the third argument goes from -3 to 42 and a URL appears. As
    // the two differ, an event that swapped old and new would fail both checks.
    QVKevraDOMMediaEntity before(QVKevraDOMMediaEntityTypeImage, "o1", "-3", std::nullopt, "a.png");
    QVKevraDOMMediaEntity after(QVKevraDOMMediaEntityTypeImage, "o1", "42", "https://cdn/a.png", "a.png");
    QVRESTStorageServiceEventUpdateMediaEntity update(before, after);
    EXPECT_EQ(update.categoryName(), "RESTStorageServiceEvent");
    EXPECT_EQ(update.oldEntity(), before);
    EXPECT_EQ(update.newEntity(), after);
}

} // namespace
