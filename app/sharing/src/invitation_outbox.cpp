#include <app/sharing/invitation_outbox.h>

#include <app/foundation/net/request.h>
#include <app/library/change_fate.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/errors.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <random>

using platform::reactive::ReplaySubject;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

constexpr const char* kPendingInvitationsFileName = "invitations.json";

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The first of the failures of steps run side by side, which end on any thread.
class FirstFailure final {
public:
    void keep(const Error& error)
    {
        std::lock_guard guard(m_lock);
        if (!m_error)
            m_error = error;
    }
    std::optional<Error> taken() const
    {
        std::lock_guard guard(m_lock);
        return m_error;
    }

private:
    mutable std::mutex m_lock;
    std::optional<Error> m_error;
};

std::string newRecordID()
{
    static std::atomic<std::uint64_t> counter { 0 };
    std::random_device device;
    return std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" + std::to_string(device()) + "-"
        + std::to_string(++counter);
}

std::optional<QVInvitationOutbox::Invitation> invitationFromRecord(const Json::Value& record)
{
    if (!record.isObject() || !record["oid"].isString())
        return std::nullopt;
    QVInvitationOutbox::Invitation invitation;
    invitation.oid = record["oid"].asString();
    if (record.isMember("settings")) {
        const auto& settings = record["settings"];
        if (!settings.isObject() || !settings["privacy"].isUInt() || !settings["copyright"].isUInt() || !record["id"].isString())
            return std::nullopt;
        invitation.settings = true;
        invitation.privacy = settings["privacy"].asUInt();
        invitation.copyright = settings["copyright"].asUInt();
        invitation.id = record["id"].asString();
        invitation.sent = !record["sent"].isBool() || record["sent"].asBool();
        invitation.again = record["again"].isBool() && record["again"].asBool();
        return invitation;
    }
    if (!record["email"].isString())
        return std::nullopt;
    invitation.email = record["email"].asString();
    invitation.removal = record["remove"].isBool() && record["remove"].asBool();
    if (invitation.removal) {
        if (!record["user"].isInt64())
            return std::nullopt;
        invitation.userID = record["user"].asInt64();
    } else {
        if (!record["flags"].isUInt())
            return std::nullopt;
        invitation.flags = record["flags"].asUInt();
    }
    // A record of an earlier program has no id and may have left: its fate is untold.
    invitation.id = record["id"].isString() ? record["id"].asString() : invitation.key() + "\n" + std::to_string(invitation.flags);
    invitation.sent = !record["sent"].isBool() || record["sent"].asBool();
    invitation.undecided = record["undecided"].isBool() && record["undecided"].asBool();
    return invitation;
}

Json::Value recordOf(const QVInvitationOutbox::Invitation& invitation)
{
    Json::Value record(Json::objectValue);
    record["oid"] = invitation.oid;
    if (invitation.settings) {
        Json::Value settings(Json::objectValue);
        settings["privacy"] = invitation.privacy;
        settings["copyright"] = invitation.copyright;
        record["settings"] = settings;
        record["id"] = invitation.id;
        record["sent"] = invitation.sent;
        if (invitation.again)
            record["again"] = true;
        return record;
    }
    record["email"] = invitation.email;
    if (invitation.removal) {
        record["remove"] = true;
        record["user"] = Json::Int64(invitation.userID);
    } else {
        record["flags"] = static_cast<Json::UInt>(invitation.flags);
    }
    record["id"] = invitation.id;
    record["sent"] = invitation.sent;
    if (invitation.undecided)
        record["undecided"] = true;
    return record;
}

// The address holds the role asked for: editors for flag 1, viewers otherwise.
bool listed(const QVSharingInformation& information, const QVInvitationOutbox::Invitation& invitation)
{
    const auto& group = (invitation.flags & 1) ? information.editors() : information.viewers();
    auto email = lowered(invitation.email);
    return std::any_of(group.begin(), group.end(), [&](const QVQDCollaborator& c) { return lowered(c.email().value_or("")) == email; });
}

// The removed collaborator is still among the kevra's editors or viewers.
bool stillListed(const QVSharingInformation& information, const QVInvitationOutbox::Invitation& removal)
{
    auto email = lowered(removal.email);
    for (const auto* group : { &information.editors(), &information.viewers() })
        for (const auto& c : *group)
            if (c.userID() == removal.userID || (!email.empty() && lowered(c.email().value_or("")) == email))
                return true;
    return false;
}

} // namespace

std::string QVInvitationOutbox::Invitation::key() const
{
    // A line break never ends an address's key, so the kevra's settings have one of their own.
    return settings ? oid + "\n\n" : oid + "\n" + lowered(email);
}

std::shared_ptr<QVInvitationOutbox> QVInvitationOutbox::create(std::shared_ptr<QVShareService> shareService,
    std::shared_ptr<QVPresentationService> presentationService, std::shared_ptr<QVPathLocatorProtocol> pathLocator,
    std::shared_ptr<QVAuthorizerProtocol> authorizer)
{
    KEVRA_ASSERT(shareService, "aShareService");
    KEVRA_ASSERT(presentationService, "aPresentationService");
    KEVRA_ASSERT(pathLocator, "aPathLocator");
    KEVRA_ASSERT(authorizer, "anAuthorizer");
    std::shared_ptr<QVInvitationOutbox> outbox(
        new QVInvitationOutbox(std::move(shareService), std::move(presentationService), std::move(pathLocator)));
    authorizer->addSubscriber(outbox);
    return outbox;
}

QVInvitationOutbox::QVInvitationOutbox(std::shared_ptr<QVShareService> shareService, std::shared_ptr<QVPresentationService> presentationService,
    std::shared_ptr<QVPathLocatorProtocol> pathLocator)
    : m_shareService(std::move(shareService))
    , m_presentationService(std::move(presentationService))
    , m_pending(std::move(pathLocator), kPendingInvitationsFileName)
{
}

void QVInvitationOutbox::authorizeWithUserAccount(const QVUserAccount&)
{
    // What is left unfinished now waits for the next authorisation or dialog.
    finishPending().subscribe();
}

std::vector<QVInvitationOutbox::Invitation> QVInvitationOutbox::undecidedInvitations(const std::string& oid) const
{
    std::lock_guard guard(m_lock);
    std::vector<Invitation> found;
    for (const auto& record : m_pending.read())
        if (auto invitation = invitationFromRecord(record); invitation && !invitation->settings && invitation->undecided && invitation->oid == oid)
            found.push_back(*invitation);
    return found;
}

bool QVInvitationOutbox::note(const Invitation& invitation)
{
    std::lock_guard guard(m_lock);
    Json::Value kept(Json::arrayValue);
    auto newest = invitation;
    for (const auto& record : m_pending.read()) {
        auto noted = invitationFromRecord(record);
        // What waits for the address or the kevra's settings, or was lost on its way, gives way
        // to the newer wish; what is on its way stays until its answer (and is never sent again).
        if (noted && noted->key() == invitation.key() && !m_inFlight.count(noted->id)) {
            // Settings are a whole state: an older one that may have reached the service and
            // still be carried out late makes the newest go once more at the next finish. One on
            // its way does so if its answer is lost.
            if (invitation.settings && (noted->sent || noted->again))
                newest.again = true;
            continue;
        }
        kept.append(record);
    }
    kept.append(recordOf(newest));
    return m_pending.write(kept);
}

void QVInvitationOutbox::update(const std::string& id, const std::function<bool(Invitation&)>& change)
{
    std::lock_guard guard(m_lock);
    Json::Value kept(Json::arrayValue);
    bool found = false;
    for (const auto& record : m_pending.read()) {
        auto noted = invitationFromRecord(record);
        if (noted && noted->id == id) {
            found = true;
            if (change(*noted))
                kept.append(recordOf(*noted));
            continue;
        }
        kept.append(record);
    }
    if (found)
        (void)m_pending.write(kept);
}

void QVInvitationOutbox::forgetAnswered(const std::string& id, bool finishing)
{
    std::lock_guard guard(m_lock);
    auto records = m_pending.read();
    std::optional<std::string> key;
    bool again = false;
    for (const auto& record : records)
        if (auto noted = invitationFromRecord(record); noted && noted->id == id) {
            key = noted->key();
            again = noted->settings && noted->again;
        }
    if (!key)
        return;
    // Settings set now over an older request that may still be carried out after them: kept,
    // and sent once more at the next finish, which overwrites what that one set.
    const bool keep = again && !finishing;
    // The answered change is the service's state now: what was left before it for the same
    // address (an earlier request whose answer was lost) is behind it, not to be finished.
    Json::Value kept(Json::arrayValue);
    bool reached = false;
    for (const auto& record : records) {
        auto noted = invitationFromRecord(record);
        if (noted && noted->id == id) {
            reached = true;
            if (keep) {
                noted->sent = false;
                kept.append(recordOf(*noted));
            }
            continue;
        }
        if (!reached && noted && noted->key() == *key && !m_inFlight.count(noted->id))
            continue;
        kept.append(record);
    }
    (void)m_pending.write(kept);
}

std::optional<QVInvitationOutbox::Invitation> QVInvitationOutbox::noted(const std::string& id) const
{
    std::lock_guard guard(m_lock);
    for (const auto& record : m_pending.read())
        if (auto invitation = invitationFromRecord(record); invitation && invitation->id == id)
            return invitation;
    return std::nullopt;
}

void QVInvitationOutbox::keepNewestSettingsOnceMore(const std::string& id, const std::string& key)
{
    std::lock_guard guard(m_lock);
    Json::Value kept(Json::arrayValue);
    std::optional<Json::ArrayIndex> newest;
    for (const auto& record : m_pending.read()) {
        if (auto noted = invitationFromRecord(record); noted && noted->settings && noted->key() == key)
            newest = kept.size();
        kept.append(record);
    }
    // None newer: this one is the newest wish, finished itself at the next finish.
    if (!newest || invitationFromRecord(kept[*newest])->id == id)
        return;
    auto noted = invitationFromRecord(kept[*newest]);
    if (noted->again)
        return;
    noted->again = true;
    kept[*newest] = recordOf(*noted);
    (void)m_pending.write(kept);
}

void QVInvitationOutbox::tellRefusal(const std::string& oid, bool settings, const Error& error)
{
    QVRefusedRemoteOperation refusal;
    refusal.kind = settings ? QVRefusedChangeKind::privacy : QVRefusedChangeKind::collaborators;
    refusal.oid = oid;
    refusal.error = error;
    m_refusals->sendNext(refusal);
}

void QVInvitationOutbox::settle(const Invitation& invitation, const Error& error)
{
    const auto& id = invitation.id;
    const bool settings = invitation.settings;
    // The privacy settings go through the presentation service, whose failures are the request layer's own.
    auto fate = qv_fateOfFailedChange(error, settings ? kQVServiceErrorDomain : kQVShareServiceErrorDomain);
    if (fate == QVChangeFate::untold) {
        // Its own record is finished at the next sign-in or dialog. Settings with a newer wish
        // made while this one was on its way may still be carried out after that one: the
        // newest is sent once more at the next finish (and this one never again).
        if (settings)
            keepNewestSettingsOnceMore(id, invitation.key());
        return;
    }
    // Said once, here, since the dialog that asked may have closed; an open one puts its levels
    // back, or its list as the service has it.
    if (fate == QVChangeFate::refused) {
        platform::base::logMessage(platform::base::LogLevel::Warning,
            std::string(settings ? "the service refused a kevra's privacy change for good (" : "the service refused a collaborator change for good (")
                + error.description() + "): it is not sent again");
        tellRefusal(invitation.oid, settings, error);
    }
    update(id, [fate](Invitation& invitation) {
        invitation.sent = false;
        return fate == QVChangeFate::notActed;
    });
}

template <typename T>
Signal<T> QVInvitationOutbox::inTurn(const std::string& key, Signal<T> work)
{
    auto turn = ReplaySubject<Unit>::create();
    Signal<Unit> before = Signal<Unit>::empty();
    {
        std::lock_guard guard(m_lock);
        auto& last = m_turns[key];
        if (last)
            before = last->signal().catchTo(Signal<Unit>::empty());
        last = turn;
    }
    std::weak_ptr<QVInvitationOutbox> weak = weak_from_this();
    return before.then(std::move(work)).finally([weak, key, turn] {
        if (auto self = weak.lock()) {
            std::lock_guard guard(self->m_lock);
            if (auto it = self->m_turns.find(key); it != self->m_turns.end() && it->second == turn)
                self->m_turns.erase(it);
        }
        turn->sendCompleted();
    });
}

template <typename T>
Signal<T> QVInvitationOutbox::sendNoted(const std::string& id, std::function<Signal<T>(const Invitation&)> request, bool finishing)
{
    std::weak_ptr<QVInvitationOutbox> weak = weak_from_this();
    return Signal<T>::defer([weak, id, request, finishing] {
        auto self = weak.lock();
        if (!self)
            return Signal<T>::empty();
        std::optional<Invitation> invitation;
        {
            std::lock_guard guard(self->m_lock);
            for (const auto& record : self->m_pending.read())
                if (auto noted = invitationFromRecord(record); noted && noted->id == id)
                    invitation = noted;
            // A later change of the address took its place, or it is on its way already.
            if (!invitation || self->m_inFlight.count(id))
                return Signal<T>::empty();
            self->m_inFlight.insert(id);
        }
        self->update(id, [](Invitation& i) {
            i.sent = true;
            return true;
        });
        return request(*invitation)
            .doCompleted([weak, id, finishing] {
                if (auto self = weak.lock())
                    self->forgetAnswered(id, finishing);
            })
            .doError([weak, invitation = *invitation](const Error& error) {
                if (auto self = weak.lock())
                    self->settle(invitation, error);
            })
            .finally([weak, id] {
                if (auto self = weak.lock()) {
                    std::lock_guard guard(self->m_lock);
                    self->m_inFlight.erase(id);
                }
            });
    });
}

Signal<QVSetSharingPermissionsResult> QVInvitationOutbox::setPermissions(unsigned long flags, const std::string& email, const QVKevraOID& oid)
{
    Invitation invitation { std::string(oid.stringValue()), email, flags };
    invitation.id = newRecordID();
    std::weak_ptr<QVInvitationOutbox> weak = weak_from_this();
    return Signal<QVSetSharingPermissionsResult>::defer([weak, invitation, oid] {
        auto self = weak.lock();
        if (!self)
            return Signal<QVSetSharingPermissionsResult>::empty();
        // On disk before the request leaves, or not sent at all.
        if (!self->note(invitation))
            return Signal<QVSetSharingPermissionsResult>::error(Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite));
        auto service = self->m_shareService;
        return self->inTurn(invitation.key(),
            self->sendNoted<QVSetSharingPermissionsResult>(invitation.id,
                [service, oid](const Invitation& noted) { return service->setPermissions(noted.flags, noted.email, oid, true); }));
    });
}

Signal<bool> QVInvitationOutbox::removeCollaborator(std::int64_t userID, const std::string& email, const QVKevraOID& oid)
{
    Invitation removal { std::string(oid.stringValue()), email };
    removal.removal = true;
    removal.userID = userID;
    removal.id = newRecordID();
    std::weak_ptr<QVInvitationOutbox> weak = weak_from_this();
    return Signal<bool>::defer([weak, removal, oid] {
        auto self = weak.lock();
        if (!self)
            return Signal<bool>::empty();
        if (!self->note(removal))
            return Signal<bool>::error(Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite));
        auto service = self->m_shareService;
        return self->inTurn(removal.key(),
            self->sendNoted<bool>(removal.id, [service, oid](const Invitation& noted) { return service->removeCollaborator(noted.userID, oid); }));
    });
}

Signal<bool> QVInvitationOutbox::sendSettings(const std::string& id, const QVKevraOID& oid, bool finishing)
{
    auto presentations = m_presentationService;
    return sendNoted<bool>(
        id,
        [presentations, oid](const Invitation& noted) {
            return presentations->setPrivacyCopyrightForKevraWithOID(noted.privacy, noted.copyright, std::string(oid.stringValue()));
        },
        finishing);
}

bool QVInvitationOutbox::hasNewerSettings(const Invitation& settings) const
{
    std::lock_guard guard(m_lock);
    bool reached = false;
    for (const auto& record : m_pending.read()) {
        auto noted = invitationFromRecord(record);
        if (!noted)
            continue;
        if (noted->id == settings.id)
            reached = true;
        else if (reached && noted->settings && noted->key() == settings.key())
            return true;
    }
    return false;
}

Signal<bool> QVInvitationOutbox::setPrivacyCopyright(unsigned privacy, unsigned copyright, const QVKevraOID& oid)
{
    Invitation settings { std::string(oid.stringValue()) };
    settings.settings = true;
    settings.privacy = privacy;
    settings.copyright = copyright;
    settings.id = newRecordID();
    std::weak_ptr<QVInvitationOutbox> weak = weak_from_this();
    return Signal<bool>::defer([weak, settings, oid] {
        auto self = weak.lock();
        if (!self)
            return Signal<bool>::empty();
        // The kevra's newest wish replaces one still waiting (or lost on its way); one on its way
        // stays, and this one goes after its answer.
        if (!self->note(settings))
            return Signal<bool>::error(Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite));
        return self->inTurn(settings.key(), self->sendSettings(settings.id, oid, false));
    });
}

Signal<Unit> QVInvitationOutbox::finish(const std::string& id)
{
    std::weak_ptr<QVInvitationOutbox> weak = weak_from_this();
    return Signal<Unit>::defer([weak, id] {
        auto self = weak.lock();
        auto invitation = self ? self->noted(id) : std::nullopt;
        if (!invitation)
            return Signal<Unit>::empty();
        auto oid = QVKevraOID::oidWithString(invitation->oid);
        if (!oid) {
            self->update(id, [](Invitation&) { return false; });
            return Signal<Unit>::empty();
        }
        // A setting, sent or not: the newest wish sent again sets what it set, over whatever an
        // older request carried out late set. An older one an earlier program kept beside a
        // newer is never sent over it. A refusal for good ended it (and was said); it holds
        // nothing else back.
        if (invitation->settings && self->hasNewerSettings(*invitation)) {
            self->update(id, [](Invitation&) { return false; });
            return Signal<Unit>::empty();
        }
        if (invitation->settings)
            return self->sendSettings(id, *oid, true).ignoreValues().then(Signal<Unit>::empty()).catchError([](const Error& error) {
                if (qv_fateOfFailedChange(error, kQVServiceErrorDomain) == QVChangeFate::refused)
                    return Signal<Unit>::empty();
                return Signal<Unit>::error(error);
            });
        auto service = self->m_shareService;
        auto send = [weak, id, service, oid = *oid, removal = invitation->removal] {
            auto self = weak.lock();
            if (!self)
                return Signal<Unit>::empty();
            if (removal)
                return self->sendNoted<bool>(id, [service, oid](const Invitation& noted) { return service->removeCollaborator(noted.userID, oid); })
                    .ignoreValues()
                    .then(Signal<Unit>::empty());
            return self
                ->sendNoted<QVSetSharingPermissionsResult>(id,
                    [service, oid](const Invitation& noted) { return service->setPermissions(noted.flags, noted.email, oid, true); })
                .ignoreValues()
                .then(Signal<Unit>::empty());
        };
        // Never left: sent as it is.
        if (!invitation->sent && !invitation->undecided)
            return send();
        // It may have left: what the service lists tells what it did, where it can.
        return service->getSharingInformationForKevraWithOID(*oid)
            .flattenMap([weak, id, invitation = *invitation, send](const QVSharingInformation& information) {
                auto self = weak.lock();
                if (!self)
                    return Signal<Unit>::empty();
                if (invitation.removal) {
                    if (stillListed(information, invitation))
                        return send(); // removing twice removes once
                    self->update(id, [](Invitation&) { return false; });
                    return Signal<Unit>::empty();
                }
                if (listed(information, invitation)) {
                    self->update(id, [](Invitation&) { return false; });
                    return Signal<Unit>::empty();
                }
                // The service may have invited it (and sent its e-mail) with the owner taking the
                // address off since, or lists an address without an account only once it
                // accepted: not sent again blind. The dialog shows it as invited, and inviting it
                // again is the user's to decide.
                if (!invitation.undecided) {
                    platform::base::logMessage(platform::base::LogLevel::Warning,
                        "an invitation an earlier run may have sent is not listed: kept undecided, not sent again");
                    self->update(id, [](Invitation& i) {
                        i.undecided = true;
                        return true;
                    });
                }
                return Signal<Unit>::empty();
            })
            .catchError([weak, id, kevra = invitation->oid](const Error& error) {
                // A kevra gone or no longer the user's to share ends what waited for it, and is told.
                if (qv_fateOfFailedChange(error, kQVShareServiceErrorDomain) == QVChangeFate::refused) {
                    if (auto self = weak.lock(); self && self->noted(id)) {
                        self->update(id, [](Invitation&) { return false; });
                        self->tellRefusal(kevra, false, error);
                    }
                    return Signal<Unit>::empty();
                }
                return Signal<Unit>::error(error);
            });
    });
}

Signal<Unit> QVInvitationOutbox::finishPending(std::optional<std::string> oid)
{
    std::weak_ptr<QVInvitationOutbox> weak = weak_from_this();
    return Signal<Unit>::defer([weak, oid] {
        auto self = weak.lock();
        if (!self)
            return Signal<Unit>::empty();
        std::vector<Signal<Unit>> steps;
        std::vector<Invitation> waiting;
        {
            std::lock_guard guard(self->m_lock);
            for (const auto& record : self->m_pending.read()) {
                auto invitation = invitationFromRecord(record);
                // What this run has on its way is settled by its own answer.
                if (!invitation || (oid && invitation->oid != *oid) || self->m_inFlight.count(invitation->id))
                    continue;
                waiting.push_back(*invitation);
            }
        }
        // Side by side, each in its turn: one kevra's slow answer or failure holds back no other
        // change, and every turn taken here is run (a turn never run would hold its key's later
        // changes for good).
        auto failure = std::make_shared<FirstFailure>();
        for (const auto& invitation : waiting)
            steps.push_back(self->inTurn(invitation.key(), self->finish(invitation.id)).catchError([failure](const Error& error) {
                failure->keep(error);
                return Signal<Unit>::empty();
            }));
        if (!steps.empty())
            platform::base::logMessage(platform::base::LogLevel::Info,
                "finishing " + std::to_string(steps.size()) + " sharing change(s) still on their way");
        return Signal<Unit>::merge(std::move(steps)).then([failure] {
            auto error = failure->taken();
            return error ? Signal<Unit>::error(*error) : Signal<Unit>::empty();
        });
    });
}
