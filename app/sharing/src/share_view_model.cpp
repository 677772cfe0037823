#include <app/sharing/share_view_model.h>

#include <app/foundation/values/url_helpers.h>
#include <app/foundation/values/validator.h>
#include <app/library/privacy_converter.h>

#include <platform/base/assert.h>
#include <platform/foundation/text.h>
#include <platform/reactive/scheduler.h>

#include <json/value.h>

#include <algorithm>
#include <any>
#include <set>

using platform::foundation::URL;
using platform::reactive::DerivedProperty;
using platform::reactive::Scheduler;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

// Drops the values but keeps completion and error, so that a command learns just whether the work
// succeeded.
Signal<Unit> asUnit(const Signal<QVSetSharingPermissionsResult>& signal) { return signal.then(Signal<Unit>::empty()); }

// The service refuses an addition with {"success": false, "error_code": <reason>}; the
// reason becomes the code of the error the collaborators section words as its notice.
// Anything else passes on unchanged.
Error additionFailure(const Error& error)
{
    // Depends on the error that QVShareService builds for an unexpected answer. An answer of
    // {"success": false, "error_code": 3} leaves here as code 3 in the collaborator domain, with
    // the first error kept underneath.
    if (!error.matches(kQVShareServiceErrorDomain, -1))
        return error;
    const auto* value = error.value("response");
    const auto* any = value ? std::get_if<std::any>(value) : nullptr;
    const auto* json = any ? std::any_cast<Json::Value>(any) : nullptr;
    // The object test has to come before the lookups by key. A missing "success" reads as null,
    // fails isBool() and passes the error on as it was.
    if (!json || !json->isObject() || !(*json)["success"].isBool() || (*json)["success"].asBool())
        return error;
    const auto& reason = (*json)["error_code"];
    if (!reason.isUInt())
        return error;
    return Error(kQVAddCollaboratorErrorDomain, static_cast<long>(reason.asUInt()),
        { { "response", std::any(*json) }, { platform::base::kUnderlyingErrorKey, std::make_shared<const Error>(error) } });
}

// An empty term matches nothing instead of everything. A contact without a name can still be found
// by its address, and the result keeps the order of the contacts.
std::vector<QVContact> contactsMatching(const std::vector<QVContact>& contacts, const std::string& term)
{
    std::vector<QVContact> matches;
    if (term.empty())
        return matches;
    for (const auto& contact : contacts) {
        bool byName = contact.name() && platform::foundation::containsIgnoringCaseAndDiacritics(*contact.name(), term);
        if (byName || platform::foundation::containsIgnoringCaseAndDiacritics(contact.email(), term))
            matches.push_back(contact);
    }
    return matches;
}

// A collaborator without a user id is reported to the delegate as 0.
std::uint64_t contactIDOf(const QVQDCollaborator& collaborator) { return static_cast<std::uint64_t>(collaborator.userID().value_or(0)); }

} // namespace

// Keeps the landing URL's other parameters. If one of these three is already present, its value is
// replaced and not repeated.
URL qv_shareLinkURL(const URL& landingURL)
{
    auto parameters = qv_parameterDictionary(landingURL);
    parameters["utm_campaign"] = "share";
    parameters["utm_medium"] = "copy";
    parameters["rc"] = "ex0share";
    return landingURL.withQuery(URL::queryFromPairs({ parameters.begin(), parameters.end() }));
}

// The model works on its own copy of the kevra. The invitation outbox is the one argument that may
// be null; the methods below then call the services directly. start() waits until the shared_ptr
// exists, because weak_from_this() gives an empty pointer inside the constructor, and the
// callbacks built from it would do nothing.
std::shared_ptr<QVShareViewModel> QVShareViewModel::create(std::shared_ptr<const QVKevra> kevra, std::shared_ptr<QVShareService> shareService,
    std::shared_ptr<QVContactsService> contactsService, std::shared_ptr<QVPresentationService> presentationService,
    std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVPasteboardProtocol> pasteboard, std::shared_ptr<QVInvitationOutbox> invitations)
{
    KEVRA_ASSERT(kevra, "aKevra");
    KEVRA_ASSERT(kevra->descriptor(), "aKevra.descriptor");
    KEVRA_ASSERT(shareService, "aShareService");
    KEVRA_ASSERT(contactsService, "aContactsService");
    KEVRA_ASSERT(presentationService, "aPresentationService");
    KEVRA_ASSERT(kevraManager, "aKevraManager");
    KEVRA_ASSERT(loginManager, "aLoginManager");
    KEVRA_ASSERT(pasteboard, "aPasteboard");
    std::shared_ptr<QVShareViewModel> model(new QVShareViewModel(kevra->copy(), std::move(shareService), std::move(contactsService),
        std::move(presentationService), std::move(kevraManager), std::move(loginManager), std::move(pasteboard), std::move(invitations)));
    model->start();
    return model;
}

// The descriptor is read through the m_kevra member, since the parameter has been moved from by
// then. So m_kevra has to stay declared before m_descriptor in the class.
QVShareViewModel::QVShareViewModel(std::shared_ptr<const QVKevra> kevra, std::shared_ptr<QVShareService> shareService,
    std::shared_ptr<QVContactsService> contactsService, std::shared_ptr<QVPresentationService> presentationService,
    std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVPasteboardProtocol> pasteboard, std::shared_ptr<QVInvitationOutbox> invitations)
    : m_kevra(std::move(kevra))
    , m_descriptor(*m_kevra->descriptor())
    , m_shareService(std::move(shareService))
    , m_contactsService(std::move(contactsService))
    , m_presentationService(std::move(presentationService))
    , m_kevraManager(std::move(kevraManager))
    , m_loginManager(std::move(loginManager))
    , m_pasteboard(std::move(pasteboard))
    , m_invitations(std::move(invitations))
{
    // The dialog offers no "reusable" level: such a kevra starts at "anyone", as does a local-only one.
    unsigned localPrivacy = m_descriptor.privacy();
    m_privacy.setValue(localPrivacy == QVKevraPrivacyReusable ? 0 : QVPrivacyConverter::toRemote(localPrivacy));
    m_copyright.setValue(m_descriptor.isCopiable() ? 1 : 0);

    auto changed = m_sharingInfo.changes();
    // Captures the model as a plain pointer, unlike the commands, because the derived properties
    // that use it belong to the model.
    auto info = [this] { return m_sharingInfo.value(); };
    m_sharingInfoAvailable = std::make_unique<DerivedProperty<bool>>([info] { return info().has_value(); }, changed);
    // Without loaded information, ownership and both invitation rights read as false, so the
    // dialog offers nothing until the first load succeeds.
    m_isOwner = std::make_unique<DerivedProperty<bool>>([info] { return info() && info()->isOwner(); }, changed);
    m_canInviteForEdit = std::make_unique<DerivedProperty<bool>>([info] { return info() && info()->canInviteForEdit(); }, changed);
    m_canInviteForView = std::make_unique<DerivedProperty<bool>>([info] { return info() && info()->canInviteForView(); }, changed);
    // Joins the two groups into one list, editors first. The set lets the first entry of an
    // address through, so somebody listed as both editor and viewer appears once, as editor.
    m_collaborators = std::make_unique<DerivedProperty<std::vector<QVQDCollaborator>>>(
        [info] {
            std::vector<QVQDCollaborator> all;
            auto current = info();
            if (!current)
                return all;
            std::set<std::string> addresses;
            for (const auto* group : { &current->editors(), &current->viewers() })
                for (const auto& collaborator : *group)
                    if (addresses.insert(collaborator.email().value_or("")).second)
                        all.push_back(collaborator);
            return all;
        },
        changed);
    // Reads m_collaborators, which therefore has to be built before it. With nobody logged in the
    // answer is false.
    m_isCollaborator = std::make_unique<DerivedProperty<bool>>(
        [this] {
            auto user = currentUserID();
            if (!user)
                return false;
            for (const auto& collaborator : m_collaborators->value())
                if (collaborator.userID() == *user)
                    return true;
            return false;
        },
        changed);
    m_shareLinkURL = std::make_unique<DerivedProperty<std::optional<URL>>>(
        [info]() -> std::optional<URL> {
            auto current = info();
            if (!current)
                return std::nullopt;
            return qv_shareLinkURL(current->canonicalLandingURL());
        },
        changed);
    // The signals listed are the four properties that addCommandAllowed() reads. If that method
    // comes to depend on another property, its changes have to be added here, or the add command
    // would keep an outdated state.
    m_addAllowed = std::make_unique<DerivedProperty<bool>>([this] { return addCommandAllowed(); }, changed, m_searchTerm.changes(),
        m_selectedContact.changes(), m_selectedRole.changes());
}

QVShareViewModel::~QVShareViewModel() { m_subscriptions.dispose(); }

// The commands take their enabled state from derived properties, so this runs after the
// constructor has built them. The first load is subscribed last and its subscription is kept, so
// that the destructor can dispose of it.
void QVShareViewModel::start()
{
    buildCommands();
    setUpContactMatching();
    m_subscriptions.add(refreshSharingInfo().subscribe());
}

// The delegate is held weakly, and without one the event is dropped. Nothing in start() sends
// events, so the factory can set the delegate after create() has returned.
template <typename F>
void QVShareViewModel::notify(F&& call) const
{
    if (auto delegate = m_eventDelegate.lock())
        call(*delegate);
}

std::optional<std::int64_t> QVShareViewModel::currentUserID() const
{
    auto account = m_loginManager->userAccount().value();
    if (!account)
        return std::nullopt;
    return account->userID();
}

// Empty if the kevra has no id, and also if the id's text is not accepted as one. Callers treat
// both as a kevra the service does not know.
std::optional<QVKevraOID> QVShareViewModel::serverID() const
{
    return m_descriptor.oid() ? QVKevraOID::oidWithString(*m_descriptor.oid()) : std::nullopt;
}

// Loads the sharing information and applies it to the model. The loading flag is cleared as soon
// as this is called, not when the signal is subscribed. Whoever wants a later reload must also
// delay the call, as reloadAfterChange() does.
Signal<QVSharingInformation> QVShareViewModel::refreshSharingInfo()
{
    m_didFinishLoading.setValue(false);
    std::weak_ptr<QVShareViewModel> weak = weak_from_this();
    // Attached with finally on both paths, so the flag is set again after success, failure and the
    // early exit for a missing id.
    auto finished = [weak] {
        if (auto self = weak.lock())
            self->m_didFinishLoading.setValue(true);
    };
    auto oid = serverID();
    // A kevra that was never uploaded has nothing on the service to load; the dialog shows a failed load.
    if (!oid)
        return Signal<QVSharingInformation>::error(Error(kQVShareViewModelErrorDomain, QVShareViewModelErrorNoServerID)).finally(finished);
    // The service's list is trusted only once the invitations an earlier run left are finished;
    // one whose fate cannot be told yet stays noted and the list is shown as the service has it.
    auto unfinished = m_invitations ? m_invitations->finishPending(oid->stringValue()).catchTo(Signal<Unit>::empty()) : Signal<Unit>::empty();
    // The time limit spans the whole chain, so time spent on pending invitations counts against it
    // as well. The information is applied inside the chain, which means the model is up to date by
    // the time a subscriber sees the value.
    return unfinished.then(m_shareService->getSharingInformationForKevraWithOID(*oid))
        .timeout(platform::dispatch::seconds(kLoadTimeout), Scheduler::mainThread())
        .doNext([weak](const QVSharingInformation& information) {
            if (auto self = weak.lock())
                self->applySharingInformation(information);
        })
        .deliverOnMainThread()
        .finally(finished);
}

void QVShareViewModel::applySharingInformation(const QVSharingInformation& information)
{
    m_sharingInfo.setValue(information);
    m_privacy.setValue(information.privacy());
    m_lastSuccessfullySetPrivacy.setValue(information.privacy());
    m_copyright.setValue(information.copyright());
    m_lastSuccessfullySetCopyright.setValue(information.copyright());
    std::optional<QVQDCollaborator> own;
    // With nobody logged in, or a user who is not on the list, the property is set to empty, which
    // also clears a match from an earlier load.
    if (auto user = currentUserID()) {
        for (const auto& collaborator : m_collaborators->value())
            if (collaborator.userID() && static_cast<std::uint64_t>(*collaborator.userID()) == static_cast<std::uint64_t>(*user)) {
                own = collaborator;
                break;
            }
    }
    m_loggedInCollaborator.setValue(own);
    // An invitation an earlier run may have sent and the service does not list shows as invited:
    // the user sees it and decides whether to invite the address again.
    if (m_invitations && m_descriptor.oid()) {
        // Adds to the addresses already shown instead of replacing them: with "a" shown and "a"
        // and "b" undecided, the list becomes "a", "b". The property is left alone when nothing is
        // new, so a repeated load causes no needless change.
        auto invited = m_invitedContactEmails.value();
        bool changed = false;
        for (const auto& undecided : m_invitations->undecidedInvitations(*m_descriptor.oid()))
            if (std::find(invited.begin(), invited.end(), undecided.email) == invited.end()) {
                invited.push_back(undecided.email);
                changed = true;
            }
        if (changed)
            m_invitedContactEmails.setValue(invited);
    }
}

// Connects the search term to the list of suggestions. The term goes in as it is typed, and the
// matches come out through the binding at the end.
void QVShareViewModel::setUpContactMatching()
{
    // Fetched once, now, for every later term; a failed fetch offers no suggestions.
    auto contacts = m_contactsService->getAllContacts().catchTo(Signal<std::vector<QVContact>>::just({})).replay();
    // A missing term is filtered out and leaves the last matches standing, while an empty one
    // passes and clears them.
    auto matches = m_searchTerm.signal()
                       .distinctUntilChanged()
                       .filter([](const std::optional<std::string>& term) { return term.has_value(); })
                       .map([contacts](const std::optional<std::string>& term) {
                           // Each term waits for the replayed contact list if that is still
                           // loading. switchToLatest then drops the wait of an older term, so
                           // matches for text typed earlier cannot overwrite those for the current
                           // text.
                           return contacts.take(1).map([term = *term](const std::vector<QVContact>& all) {
                               return std::optional<std::vector<QVContact>>(contactsMatching(all, term));
                           });
                       })
                       .switchToLatest();
    m_matchingContacts.bind(matches);
}

// Decides whether the add command is enabled. The loaded information must allow inviting for the
// selected role, and there must be an address to use. A role other than viewer or editor is
// refused.
bool QVShareViewModel::addCommandAllowed() const
{
    auto information = m_sharingInfo.value();
    if (!information)
        return false;
    long role = m_selectedRole.value();
    bool roleAllowed = (role == QVCollaboratorRoleViewer && information->canInviteForView())
        || (role == QVCollaboratorRoleEditor && information->canInviteForEdit());
    if (!roleAllowed)
        return false;
    // A selected contact goes before the typed text, in the same order in which
    // addSelectedContact() picks the address. The two have to agree, or the command could be
    // enabled for one address and use another. The contact's address only has to be present, while
    // typed text must be a valid address.
    if (auto contact = m_selectedContact.value(); contact && !contact->email().empty())
        return true;
    auto term = m_searchTerm.value();
    return term && QVValidator::validateEmail(std::string_view(*term));
}

// Builds the commands once. The model owns them, so their blocks hold it weakly, and an execution
// after the model is gone completes without doing anything.
void QVShareViewModel::buildCommands()
{
    std::weak_ptr<QVShareViewModel> weak = weak_from_this();
    m_refreshSharingInfoCommand = UnitCommand::create([weak](const Unit&) {
        auto self = weak.lock();
        return self ? self->refreshSharingInfo().then(Signal<Unit>::empty()) : Signal<Unit>::empty();
    });
    m_setPrivacyCommand = NumberCommand::create([weak](const unsigned long& privacy) {
        auto self = weak.lock();
        if (!self)
            return Signal<Unit>::empty();
        self->notify([&](QVShareViewModelEventDelegate& d) { d.shareViewModelWillChangePrivacyForKevraWithDescriptor(*self, privacy, self->m_descriptor); });
        self->m_privacy.setValue(privacy);
        return self->setPrivacyCopyright(privacy, self->m_copyright.value()).then(Signal<Unit>::empty());
    });
    m_setCopyrightCommand = NumberCommand::create([weak](const unsigned long& copyright) {
        auto self = weak.lock();
        if (!self)
            return Signal<Unit>::empty();
        // The delegate hears of the change before the property takes the new value, as with
        // privacy above.
        self->notify(
            [&](QVShareViewModelEventDelegate& d) { d.shareViewModelWillChangeCopyrightForKevraWithDescriptor(*self, copyright, self->m_descriptor); });
        self->m_copyright.setValue(copyright);
        return self->setPrivacyCopyright(self->m_privacy.value(), copyright).then(Signal<Unit>::empty());
    });
    m_shareLinkCommand = UnitCommand::create(m_shareLinkURL->signal().map([](const std::optional<URL>& url) { return url.has_value(); }),
        [weak](const Unit&) {
            auto self = weak.lock();
            if (!self)
                return Signal<Unit>::empty();
            // The link is read again although the command is enabled only with one, since it may
            // have changed in between. The delegate is told only if something was copied.
            if (auto url = self->m_shareLinkURL->value()) {
                self->m_pasteboard->performCopyStringToClipboard(url->absoluteString());
                self->notify([&](QVShareViewModelEventDelegate& d) { d.shareViewModelDidCopyShareLinkForKevraDescriptor(*self, self->m_descriptor); });
            }
            return Signal<Unit>::empty();
        });
    m_addCommand = UnitCommand::create(m_addAllowed->signal(), [weak](const Unit&) {
        auto self = weak.lock();
        return self ? self->addSelectedContact() : Signal<Unit>::empty();
    });
    m_removeCommand = CollaboratorCommand::create([weak](const QVQDCollaborator& collaborator) {
        auto self = weak.lock();
        return self ? self->removeCollaborator(collaborator) : Signal<Unit>::empty();
    });
    // The pair holds the collaborator first and the new role second.
    m_setRoleCommand = RoleCommand::create([weak](const RoleChange& change) {
        auto self = weak.lock();
        return self ? self->changeRole(change.first, change.second) : Signal<Unit>::empty();
    });
}

// Sends both settings to the service and brings the local state in line with the outcome. The work
// is deferred, so the start event and the request belong to a subscription and not to the call.
Signal<bool> QVShareViewModel::setPrivacyCopyright(unsigned long privacy, unsigned long copyright)
{
    std::weak_ptr<QVShareViewModel> weak = weak_from_this();
    return Signal<bool>::defer([weak, privacy, copyright] {
        auto self = weak.lock();
        if (!self)
            return Signal<bool>::empty();
        const auto& descriptor = self->m_descriptor;
        self->notify([&](QVShareViewModelEventDelegate& d) {
            d.shareViewModelDidStartChangingPrivacyCopyrightForKevraWithDescriptor(*self, privacy, copyright, descriptor);
        });
        auto oid = self->serverID();
        // Starts out as a failure and is replaced if there is an id. A kevra without one thus runs
        // through the same error handling below, with its rollback and its failure event.
        Signal<bool> request = Signal<bool>::error(Error(kQVShareViewModelErrorDomain, QVShareViewModelErrorNoServerID));
        // Through the outbox, the pair is noted before it leaves and goes after the kevra's change still on its way.
        if (oid && self->m_invitations)
            request = self->m_invitations->setPrivacyCopyright(static_cast<unsigned>(privacy), static_cast<unsigned>(copyright), *oid);
        else if (oid)
            request = self->m_presentationService->setPrivacyCopyrightForKevraWithOID(static_cast<unsigned>(privacy),
                static_cast<unsigned>(copyright), oid->stringValue());
        // Without a value the service was not asked: a later change of the kevra took this one's place.
        auto answered = std::make_shared<bool>(false);
        return request
            .doNext([weak, privacy, copyright, answered](const bool&) {
                *answered = true;
                // Without a local id there is no local descriptor to update, but the change still
                // counts as answered.
                auto self = weak.lock();
                if (!self || !self->m_descriptor.localID())
                    return;
                // The descriptor uses the local numbering of privacy levels and the service its
                // own, hence the conversion. Just the two named fields are written, so other
                // changes to the stored descriptor are not overwritten.
                auto updated = self->m_descriptor.modelByUpdatingPropertiesWithDictionary({
                    { "privacy", static_cast<std::int64_t>(QVPrivacyConverter::fromRemote(static_cast<unsigned>(privacy))) },
                    { "isCopiable", copyright == 1 },
                });
                if (updated)
                    self->m_kevraManager->updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID({ "privacy", "isCopiable" }, *updated,
                        *self->m_descriptor.localID());
            })
            .doCompleted([weak, privacy, copyright, answered] {
                auto self = weak.lock();
                // If the request completed without a value, nothing is recorded, no finish event
                // is sent and nothing is rolled back: the values shown are left to the change that
                // replaced this one.
                if (!self || !*answered)
                    return;
                self->m_lastSuccessfullySetPrivacy.setValue(privacy);
                self->m_lastSuccessfullySetCopyright.setValue(copyright);
                self->notify([&](QVShareViewModelEventDelegate& d) {
                    d.shareViewModelDidFinishChangingPrivacyCopyrightForKevraWithDescriptor(*self, privacy, copyright, self->m_descriptor);
                });
            })
            .doError([weak, privacy, copyright](const Error& error) {
                auto self = weak.lock();
                if (!self)
                    return;
                // Returns to the pair that last succeeded. If 0 was accepted and a change to 2
                // fails, the dialog shows 0 again, while the event still reports the 2 that was
                // attempted.
                self->m_privacy.setValue(self->m_lastSuccessfullySetPrivacy.value());
                self->m_copyright.setValue(self->m_lastSuccessfullySetCopyright.value());
                self->notify([&](QVShareViewModelEventDelegate& d) {
                    d.shareViewModelDidFailToChangePrivacyCopyrightForKevraWithDescriptorError(*self, privacy, copyright, self->m_descriptor, error);
                });
            });
    });
}

// Used both to add somebody and to change a role, since the service has one request for the two.
Signal<QVSetSharingPermissionsResult> QVShareViewModel::setRoleForCollaboratorWithEmail(long role, const std::string& email)
{
    auto oid = serverID();
    if (!oid)
        return Signal<QVSetSharingPermissionsResult>::error(Error(kQVShareViewModelErrorDomain, QVShareViewModelErrorNoServerID));
    // An editor gets 1 and any other role 2, which QVShareService::permissionList() sends as "1,0"
    // and "0,2".
    unsigned long flags = role == QVCollaboratorRoleEditor ? 1 : 2;
    if (m_invitations)
        return m_invitations->setPermissions(flags, email, *oid);
    return m_shareService->setPermissions(flags, email, *oid, true);
}

// Deferred because refreshSharingInfo() clears the loading flag when it is called. Called
// directly, it would do so while the chain is still being built, before the change had been made.
// A failed reload is swallowed, since the change before it did succeed.
Signal<Unit> QVShareViewModel::reloadAfterChange()
{
    std::weak_ptr<QVShareViewModel> weak = weak_from_this();
    return Signal<Unit>::defer([weak] {
        auto self = weak.lock();
        return self ? self->refreshSharingInfo().then(Signal<Unit>::empty()).catchTo(Signal<Unit>::empty()) : Signal<Unit>::empty();
    });
}

// Adds the selected contact, or the typed address if no contact with an address is selected. The
// role, address and contact id are read once here, so a selection that changes while the requests
// run does not affect this addition.
Signal<Unit> QVShareViewModel::addSelectedContact()
{
    long role = m_selectedRole.value();
    auto contact = m_selectedContact.value();
    std::string email = contact && !contact->email().empty() ? contact->email() : m_searchTerm.value().value_or("");
    std::optional<std::uint64_t> contactID;
    if (contact)
        contactID = contact->identifier();
    notify([&](QVShareViewModelEventDelegate& d) {
        d.shareViewModelWillAddCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(*this, role, email, contactID, m_descriptor);
    });
    std::weak_ptr<QVShareViewModel> weak = weak_from_this();
    auto work = Signal<Unit>::defer([weak, role, email, contactID] {
        auto self = weak.lock();
        if (!self)
            return Signal<Unit>::empty();
        // Hides the notice of an earlier failure, so that it does not stand beside a new attempt.
        self->m_addCollaboratorNoticeVisible.setValue(false);
        self->notify([&](QVShareViewModelEventDelegate& d) {
            d.shareViewModelDidStartAddingCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(*self, role, email, contactID, self->m_descriptor);
        });
        // An address without an account is invited by e-mail with the permission request.
        auto needsInvitation = std::make_shared<bool>(false);
        // What the lookup returns is ignored; what matters is whether it fails. The error for an
        // unknown user lets the chain go on as an invitation, and any other error ends it before
        // permissions are touched.
        return self->m_contactsService->getCapabilitiesForContactWithEmail(email)
            .then(Signal<bool>::empty())
            .catchError([needsInvitation](const Error& error) {
                if (!error.matches(kQVContactsServiceErrorDomain, QVContactsServiceErrorNoSuchUser))
                    return Signal<bool>::error(error);
                *needsInvitation = true;
                return Signal<bool>::empty();
            })
            .then([weak, role, email] {
                auto self = weak.lock();
                // The translation is applied to this step alone, because a refusal with a reason
                // can come only from the permission request. Errors of the lookup above go on as
                // they are.
                return self ? asUnit(self->setRoleForCollaboratorWithEmail(role, email))
                                  .catchError([](const Error& error) { return Signal<Unit>::error(additionFailure(error)); })
                            : Signal<Unit>::empty();
            })
            .doCompleted([weak, needsInvitation, email] {
                // Listed only once the service accepted the invitation, so a refused one never shows as invited.
                auto self = weak.lock();
                if (!self || !*needsInvitation)
                    return;
                auto invited = self->m_invitedContactEmails.value();
                invited.push_back(email);
                self->m_invitedContactEmails.setValue(invited);
            });
    });
    return work
        .doCompleted([weak, role, email, contactID] {
            if (auto self = weak.lock())
                self->notify([&](QVShareViewModelEventDelegate& d) {
                    d.shareViewModelDidFinishAddingCollaboratorWithRoleEmailContactIDToKevraWithDescriptor(*self, role, email, contactID,
                        self->m_descriptor);
                });
        })
        .doError([weak, role, email, contactID](const Error& error) {
            auto self = weak.lock();
            if (!self)
                return;
            // Errors in this domain carry the service's reason as their code, so only they lead to
            // a notice. Other failures, such as a missing server id, are reported through the
            // event alone.
            if (error.domain() == kQVAddCollaboratorErrorDomain) {
                // The address and the reason are set before the notice becomes visible, so whoever
                // reacts to the visibility finds both filled in.
                self->m_failedEmail.setValue(email);
                self->m_addCollaboratorFailedReason.setValue(static_cast<unsigned long>(error.code()));
                self->m_addCollaboratorNoticeVisible.setValue(true);
            }
            self->notify([&](QVShareViewModelEventDelegate& d) {
                d.shareViewModelDidFailToAddCollaboratorWithRoleEmailContactIDToKevraWithDescriptorError(*self, role, email, contactID,
                    self->m_descriptor, error);
            });
        })
        .concat(reloadAfterChange());
}

// Removes a collaborator, who may be the logged-in user. The fields are copied first because the
// callbacks run later, when the reference may no longer be valid.
Signal<Unit> QVShareViewModel::removeCollaborator(const QVQDCollaborator& collaborator)
{
    long role = collaborator.role();
    std::string email = collaborator.email().value_or("");
    std::uint64_t contactID = contactIDOf(collaborator);
    notify([&](QVShareViewModelEventDelegate& d) {
        d.shareViewModelWillRemoveCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(*this, role, email, contactID, m_descriptor);
    });
    std::weak_ptr<QVShareViewModel> weak = weak_from_this();
    auto userID = collaborator.userID();
    auto work = Signal<bool>::defer([weak, role, email, contactID, userID] {
        auto self = weak.lock();
        if (!self)
            return Signal<bool>::empty();
        self->notify([&](QVShareViewModelEventDelegate& d) {
            d.shareViewModelDidStartRemovingCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(*self, role, email, contactID, self->m_descriptor);
        });
        // The id is checked after the start event, so a missing one is reported as a start
        // followed by a failure, like any refused request.
        auto oid = self->serverID();
        if (!oid)
            return Signal<bool>::error(Error(kQVShareViewModelErrorDomain, QVShareViewModelErrorNoServerID));
        // Through the outbox, the removal is noted before it leaves and goes after the address's
        // invitation or role change still on its way.
        if (self->m_invitations)
            return self->m_invitations->removeCollaborator(userID.value_or(0), email, *oid);
        return self->m_shareService->removeCollaborator(userID.value_or(0), *oid);
    });
    return work
        .doCompleted([weak, role, email, contactID, userID] {
            auto self = weak.lock();
            if (!self)
                return;
            self->notify([&](QVShareViewModelEventDelegate& d) {
                d.shareViewModelDidFinishRemovingCollaboratorWithRoleEmailContactIDFromKevraWithDescriptor(*self, role, email, contactID,
                    self->m_descriptor);
            });
            // Leaving somebody else's kevra takes its local copy away too, through the library's
            // delete itself, which another delete running never refuses; a failed deletion is no
            // failure of the removal.
            auto user = self->currentUserID();
            // Applies if the logged-in user removed themselves and is not the owner. This runs
            // before the reload, so ownership is still judged by the information from before the
            // removal.
            if (!self->m_isOwner->value() && userID && user && *userID == *user)
                self->m_kevraManager->deleteKevraWithDescriptor(*self->m_kevra->descriptor(), QVKevraDeleteMethodLocal).subscribe();
        })
        .doError([weak, role, email, contactID](const Error& error) {
            if (auto self = weak.lock())
                self->notify([&](QVShareViewModelEventDelegate& d) {
                    d.shareViewModelDidFailToRemoveCollaboratorWithRoleEmailContactIDFromKevraWithDescriptorError(*self, role, email, contactID,
                        self->m_descriptor, error);
                });
        })
        .then(Signal<Unit>::empty())
        .concat(reloadAfterChange());
}

// Changes a collaborator's role with the same permission request that adds one. The old role is
// taken at the start, because the events report it after the change as well.
Signal<Unit> QVShareViewModel::changeRole(const QVQDCollaborator& collaborator, long role)
{
    long oldRole = collaborator.role();
    std::string email = collaborator.email().value_or("");
    std::uint64_t contactID = contactIDOf(collaborator);
    notify([&](QVShareViewModelEventDelegate& d) {
        d.shareViewModelWillChangeOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(*this, oldRole, role, email, contactID,
            m_descriptor);
    });
    std::weak_ptr<QVShareViewModel> weak = weak_from_this();
    // Keeps the service's answer type up to the end of the event handling; asUnit() removes it
    // afterwards.
    auto work = Signal<QVSetSharingPermissionsResult>::defer([weak, oldRole, role, email, contactID] {
        auto self = weak.lock();
        if (!self)
            return Signal<QVSetSharingPermissionsResult>::empty();
        self->notify([&](QVShareViewModelEventDelegate& d) {
            d.shareViewModelDidStartChangingOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(*self, oldRole, role, email,
                contactID, self->m_descriptor);
        });
        return self->setRoleForCollaboratorWithEmail(role, email);
    });
    // The events hang on the request itself and not on the reload after it, so the delegate hears
    // that the change finished before the new list is loaded.
    return asUnit(work.doCompleted([weak, oldRole, role, email, contactID] {
                          if (auto self = weak.lock())
                              self->notify([&](QVShareViewModelEventDelegate& d) {
                                  d.shareViewModelDidFinishChangingOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptor(*self, oldRole,
                                      role, email, contactID, self->m_descriptor);
                              });
                      })
            .doError([weak, oldRole, role, email, contactID](const Error& error) {
                if (auto self = weak.lock())
                    self->notify([&](QVShareViewModelEventDelegate& d) {
                        d.shareViewModelDidFailToChangeOldRoleToNewRoleForCollaboratorWithEmailContactIDForKevraWithDescriptorError(*self, oldRole,
                            role, email, contactID, self->m_descriptor, error);
                    });
            }))
        .concat(reloadAfterChange());
}

// Here the outbox is required, although the view model accepts a null one. Models made by this
// factory therefore send their permission, removal and privacy changes through the outbox, and
// never directly to the services.
std::shared_ptr<QVShareViewModelFactory> QVShareViewModelFactory::create(std::shared_ptr<QVShareService> shareService,
    std::shared_ptr<QVContactsService> contactsService, std::shared_ptr<QVPresentationService> presentationService,
    std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVPasteboardProtocol> pasteboard, std::shared_ptr<QVShareViewModelEventDelegate> eventLogger,
    std::shared_ptr<QVInvitationOutbox> invitations)
{
    KEVRA_ASSERT(shareService, "aShareService");
    KEVRA_ASSERT(contactsService, "aContactsService");
    KEVRA_ASSERT(presentationService, "aPresentationService");
    KEVRA_ASSERT(kevraManager, "aKevraManager");
    KEVRA_ASSERT(loginManager, "aLoginManager");
    KEVRA_ASSERT(pasteboard, "aPasteboard");
    KEVRA_ASSERT(eventLogger, "anEventLogger");
    KEVRA_ASSERT(invitations, "anInvitationOutbox");
    std::shared_ptr<QVShareViewModelFactory> factory(new QVShareViewModelFactory());
    factory->m_shareService = std::move(shareService);
    factory->m_contactsService = std::move(contactsService);
    factory->m_presentationService = std::move(presentationService);
    factory->m_kevraManager = std::move(kevraManager);
    factory->m_loginManager = std::move(loginManager);
    factory->m_pasteboard = std::move(pasteboard);
    factory->m_eventLogger = std::move(eventLogger);
    factory->m_invitations = std::move(invitations);
    return factory;
}

// Makes a new model for each call, with the services shared among them. The first load has already
// been started when the delegate is set, which loses no event, as loading sends none.
std::shared_ptr<QVShareViewModel> QVShareViewModelFactory::shareViewModelForKevra(std::shared_ptr<const QVKevra> kevra) const
{
    auto model = QVShareViewModel::create(std::move(kevra), m_shareService, m_contactsService, m_presentationService, m_kevraManager,
        m_loginManager, m_pasteboard, m_invitations);
    model->setEventDelegate(m_eventLogger);
    return model;
}
