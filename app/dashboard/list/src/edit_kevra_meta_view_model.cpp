/*
 * Holds the state of renaming one list item: the item being edited, a copy of its kevra, the typed
 * title and whether that title is valid. Choosing an item publishes it to a subject, from which
 * the refocus signal is derived. The save command is enabled by the validity flag and passes a
 * changed title to the kevra manager.
 */
#include <app/dashboard/list/edit_kevra_meta_view_model.h>

#include <app/foundation/values/validator.h>

#include <platform/base/assert.h>

using platform::reactive::Signal;
using platform::reactive::Unit;

std::shared_ptr<QVEditKevraMetaViewModel> QVEditKevraMetaViewModel::create(std::shared_ptr<QVKevraManagerProtocol> kevraManager)
{
    KEVRA_ASSERT(kevraManager != nullptr, "aKevraManager");
    std::shared_ptr<QVEditKevraMetaViewModel> model(new QVEditKevraMetaViewModel(std::move(kevraManager)));
    std::weak_ptr<QVEditKevraMetaViewModel> weak = model;
    // The command is stored in the model, so its closure holds the model weakly; a strong pointer
    // would form a cycle and neither would be freed.
    model->m_saveCommand = SaveCommand::create(model->m_isValidTitle.signal(), [weak](const Unit&) {
        auto self = weak.lock();
        if (!self)
            return Signal<Unit>::empty();
        const auto& title = self->m_newTitle.value();
        KEVRA_ASSERT(title.has_value(), "title");
        auto kevra = self->m_editedKevra.value();
        KEVRA_ASSERT(kevra != nullptr, "kevra");
        auto current = kevra->descriptor() ? kevra->descriptor()->title() : std::nullopt;
        // Saved as typed, blanks included; the rename itself is not waited for.
        if (!current || *current != *title)
            self->m_kevraManager->renameKevraToTitle(kevra, *title);
        return Signal<Unit>::empty();
    });
    return model;
}

QVEditKevraMetaViewModel::QVEditKevraMetaViewModel(std::shared_ptr<QVKevraManagerProtocol> kevraManager)
    : m_kevraManager(std::move(kevraManager))
    , m_editedItems(platform::reactive::BehaviorSubject<std::weak_ptr<QVListItem>>::create({}))
{
    m_subscriptions.add(m_newTitle.signal().subscribe([this](const std::optional<std::string>& title) {
        m_isValidTitle.setValue(QVValidator::validateKevraTitle(title ? std::optional<std::string_view>(*title) : std::nullopt));
    }));
}

QVEditKevraMetaViewModel::~QVEditKevraMetaViewModel()
{
    // The title subscription captures a raw this, so it has to end before the members go. The
    // subject is shared and can outlive the model, so completing it tells its subscribers that no
    // further item follows.
    m_subscriptions.dispose();
    m_editedItems->sendCompleted();
}

void QVEditKevraMetaViewModel::setEditedItem(const ItemPtr& item)
{
    auto previous = m_editedItem.lock();
    if (previous == item)
        return;
    if (previous)
        previous->setIsInEditing(false);
    if (item)
        item->setIsInEditing(true);
    m_editedItem = item;
    auto kevra = item ? item->kevra().value() : nullptr;
    // Saving works on this copy and not on the item's own kevra object. With no item, or an item
    // without a kevra, the value becomes null.
    m_editedKevra.setValue(kevra ? KevraPtr(kevra->copy()) : nullptr);
    m_editedItems->sendNext(item);
}

Signal<QVEditKevraMetaViewModel::Refocus> QVEditKevraMetaViewModel::needsRefocusSignal() const
{
    using Pair = std::pair<std::weak_ptr<QVListItem>, std::optional<std::string>>;
    struct Step {
        Pair previous;
        std::optional<Refocus> refocus;
    };
    auto pairs = m_editedItems->signal()
                     .map([](const std::weak_ptr<QVListItem>& weak) {
                         auto item = weak.lock();
                         if (!item)
                             return Signal<Pair>::just(Pair {});
                         return item->kevra().signal().map([weak](const QVListItem::KevraPtr& kevra) {
                             std::optional<std::string> localID;
                             if (kevra && kevra->descriptor())
                                 localID = kevra->descriptor()->localID();
                             return Pair { weak, localID };
                         });
                     })
                     .switchToLatest();
    return pairs
        .scan(Step {},
            [](const Step& step, const Pair& next) {
                const auto& [previousItem, previousID] = step.previous;
                // Weak pointers have no equality, so two of them count as the same item when
                // neither owner orders before the other. This holds even after the item has
                // expired.
                bool sameItem = !previousItem.owner_before(next.first) && !next.first.owner_before(previousItem);
                // An absent local id equals nothing, not even another absent one.
                bool sameID = previousID && next.second && *previousID == *next.second;
                Step result { next, std::nullopt };
                // A refocus is due when the item stays and its kevra gets another local id. Item A
                // going from id "x" to "y" yields (A, "x", "y"); moving from A to B yields
                // nothing.
                if (sameItem && !sameID)
                    result.refocus = Refocus { next.first.lock(), previousID, next.second };
                return result;
            })
        .filter([](const Step& step) { return step.refocus.has_value(); })
        .map([](const Step& step) { return *step.refocus; });
}
