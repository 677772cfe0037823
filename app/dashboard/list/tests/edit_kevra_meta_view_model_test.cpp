/*
 * Checks the model behind renaming a card in the list, over a fake kevra manager that records the
 * renames. Setting the edited item raises its editing flag and takes a copy of its kevra; a new
 * title is then given to the model and saved through a command that is enabled only for a usable
 * title. A separate signal tells when the edited item comes to show a different kevra.
 */
#include "support/list_fakes.h"

#include <app/dashboard/list/edit_kevra_meta_view_model.h>

#include <testing/foundation/signal_outcome.h>

#include <gtest/gtest.h>

namespace {

class EditKevraMetaViewModelTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeKevraManager> kevraManager = std::make_shared<FakeKevraManager>();
    std::shared_ptr<QVEditKevraMetaViewModel> model = QVEditKevraMetaViewModel::create(kevraManager);

    static std::shared_ptr<QVListItem> itemFor(const std::string& localID)
    {
        auto item = QVListItem::create();
        item->setKevra(makeKevra({ .localID = localID }));
        return item;
    }
};

TEST_F(EditKevraMetaViewModelTest, TheEditedItemCarriesTheEditingFlagAndASnapshotOfItsKevra)
{
    auto first = itemFor("k1");
    auto second = itemFor("k2");
    std::vector<bool> flags;
    // Delivers changes only, not the value at the time of subscribing, so the initial false is not
    // recorded. A single true then proves that the second call changed nothing.
    auto subscription = first->isInEditing().changes().subscribe([&](bool editing) { flags.push_back(editing); });
    model->setEditedItem(first);
    model->setEditedItem(first);
    EXPECT_EQ(flags, (std::vector<bool> { true })) << "the same item twice toggles nothing";
    EXPECT_EQ(model->editedKevra().value()->descriptor()->localID(), "k1");
    // The local IDs match but the pointers must differ, so the edit holds its own snapshot.
    EXPECT_NE(model->editedKevra().value(), first->kevra().value()) << "a copy";

    model->setEditedItem(second);
    // Moving to another item has to lower the flag of the previous one, or two cards would be in
    // editing at once.
    EXPECT_FALSE(first->isInEditing().value());
    EXPECT_TRUE(second->isInEditing().value());
    model->setEditedItem(nullptr);
    EXPECT_FALSE(second->isInEditing().value());
    EXPECT_FALSE(model->editedKevra().value());
    subscription.dispose();
}

TEST_F(EditKevraMetaViewModelTest, OnlyAValidChangedTitleIsSavedAsTyped)
{
    model->setEditedItem(itemFor("k1"));
    struct Case {
        std::optional<std::string> title;
        bool enabled;
    };
    // No title, an empty one and pure white space disable the command. Spaces around real text do
    // not, and they are kept when saved.
    for (const auto& c : { Case { std::nullopt, false }, Case { std::string(""), false }, Case { std::string(" \n "), false },
             Case { std::string(" New plan "), true }, Case { std::string("Plan"), true } }) {
        model->setEditedKevraNewTitle(c.title);
        EXPECT_EQ(model->saveEditedKevraTitleCommand()->isEnabled(), c.enabled) << c.title.value_or("(none)");
        if (c.enabled) {
            // Completes for "Plan" as well: saving an unchanged title is a success that sends no
            // rename.
            EXPECT_TRUE(receive(model->saveEditedKevraTitleCommand()->execute()).completed);
        }
    }
    // "Plan" is the current title: nothing more to rename.
    EXPECT_EQ(kevraManager->renames, (std::vector<std::pair<std::string, std::string>> { { "k1", " New plan " } }));
}

TEST_F(EditKevraMetaViewModelTest, TheRefocusSignalTellsWhenTheEditedCardShowsAnotherKevra)
{
    using Refocus = QVEditKevraMetaViewModel::Refocus;
    std::vector<Refocus> idle;
    auto early = model->needsRefocusSignal().subscribe([&](const Refocus& refocus) { idle.push_back(refocus); });
    // With no edited item a subscriber gets one empty triple at once; with an item being edited,
    // as below, it gets nothing until the kevra changes.
    ASSERT_EQ(idle.size(), 1u) << "one empty triple while nothing is edited";
    EXPECT_EQ(idle[0], Refocus {});
    early.dispose();

    auto item = itemFor("k1");
    model->setEditedItem(item);
    std::vector<Refocus> refocus;
    auto subscription = model->needsRefocusSignal().subscribe([&](const Refocus& r) { refocus.push_back(r); });
    EXPECT_TRUE(refocus.empty());
    // A new object with a new title but the same local ID, so the comparison has to go by the ID
    // and not by the pointer.
    item->setKevra(makeKevra({ .localID = "k1", .title = std::string("Renamed") }));
    EXPECT_TRUE(refocus.empty()) << "the same kevra again";
    item->setKevra(makeKevra({ .localID = "k2" }));
    ASSERT_EQ(refocus.size(), 1u);
    // The triple holds the item, the local ID it showed before and the one it shows now.
    EXPECT_EQ(refocus[0], (Refocus { item, std::string("k1"), std::string("k2") }));
    model->setEditedItem(itemFor("k3"));
    EXPECT_EQ(refocus.size(), 1u) << "another item is not a refocus";
    subscription.dispose();
}

} // namespace
