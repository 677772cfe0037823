#include <app/sharing/invitation_outbox.h>

#include <app/foundation/net/request.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/errors.h>

#include <algorithm>
#include <cctype>

using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

constexpr const char* kPendingInvitationsFileName = "invitations.json";

// The service answered, if only to refuse: it will not act on the request later.
bool answered(const Error& error)
{
    if (error.domain() != kQVShareServiceErrorDomain)
        return true; // refused before anything was sent
    return error.code() == -1 || error.code() == -3;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<QVInvitationOutbox::Invitation> invitationFromRecord(const Json::Value& record)
{
    if (!record.isObject() || !record["oid"].isString() || !record["email"].isString() || !record["flags"].isUInt())
        return std::nullopt;
    return QVInvitationOutbox::Invitation { record["oid"].asString(), record["email"].asString(), record["flags"].asUInt() };
}

Json::Value recordOf(const QVInvitationOutbox::Invitation& invitation)
{
    Json::Value record(Json::objectValue);
    record["oid"] = invitation.oid;
    record["email"] = invitation.email;
    record["flags"] = static_cast<Json::UInt>(invitation.flags);
    return record;
}

// The address holds the role asked for: editors for flag 1, viewers otherwise.
bool listed(const QVSharingInformation& information, const QVInvitationOutbox::Invitation& invitation)
{
    const auto& group = (invitation.flags & 1) ? information.editors() : information.viewers();
    auto email = lowered(invitation.email);
    return std::any_of(group.begin(), group.end(), [&](const QVQDCollaborator& c) { return lowered(c.email().value_or("")) == email; });
}

} // namespace

std::shared_ptr<QVInvitationOutbox> QVInvitationOutbox::create(std::shared_ptr<QVShareService> shareService,
    std::shared_ptr<QVPathLocatorProtocol> pathLocator, std::shared_ptr<QVAuthorizerProtocol> authorizer)
{
    KEVRA_ASSERT(shareService, "aShareService");
    KEVRA_ASSERT(pathLocator, "aPathLocator");
    KEVRA_ASSERT(authorizer, "anAuthorizer");
    std::shared_ptr<QVInvitationOutbox> outbox(new QVInvitationOutbox(std::move(shareService), std::move(pathLocator)));
    authorizer->addSubscriber(outbox);
    return outbox;
}

QVInvitationOutbox::QVInvitationOutbox(std::shared_ptr<QVShareService> shareService, std::shared_ptr<QVPathLocatorProtocol> pathLocator)
    : m_shareService(std::move(shareService))
    , m_pending(std::move(pathLocator), kPendingInvitationsFileName)
{
}

void QVInvitationOutbox::authorizeWithUserAccount(const QVUserAccount&)
{
    // What is left unfinished now waits for the next authorisation or dialog.
    finishPending().subscribe();
}

bool QVInvitationOutbox::note(const Invitation& invitation)
{
    std::lock_guard guard(m_lock);
    Json::Value kept(Json::arrayValue);
    for (const auto& record : m_pending.read()) {
        auto noted = invitationFromRecord(record);
        // The latest role asked for an address is the one to finish.
        if (noted && noted->key() == invitation.key())
            continue;
        kept.append(record);
    }
    kept.append(recordOf(invitation));
    if (!m_pending.write(kept))
        return false;
    m_inFlight.insert(invitation.key());
    return true;
}

void QVInvitationOutbox::forget(const Invitation& invitation)
{
    std::lock_guard guard(m_lock);
    Json::Value kept(Json::arrayValue);
    bool found = false;
    for (const auto& record : m_pending.read()) {
        auto noted = invitationFromRecord(record);
        // A later role asked for the same address stays to be finished.
        if (noted && noted->key() == invitation.key() && noted->flags == invitation.flags) {
            found = true;
            continue;
        }
        kept.append(record);
    }
    if (found)
        (void)m_pending.write(kept);
}

void QVInvitationOutbox::release(const std::string& key)
{
    std::lock_guard guard(m_lock);
    if (auto it = m_inFlight.find(key); it != m_inFlight.end())
        m_inFlight.erase(it);
}

Signal<QVSetSharingPermissionsResult> QVInvitationOutbox::setPermissions(unsigned long flags, const std::string& email, const QVKevraOID& oid)
{
    Invitation invitation { std::string(oid.stringValue()), email, flags };
    std::weak_ptr<QVInvitationOutbox> weak = weak_from_this();
    return Signal<QVSetSharingPermissionsResult>::defer([weak, invitation, oid] {
        auto self = weak.lock();
        if (!self)
            return Signal<QVSetSharingPermissionsResult>::empty();
        // On disk before the request leaves, or not sent at all.
        if (!self->note(invitation))
            return Signal<QVSetSharingPermissionsResult>::error(Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite));
        return self->m_shareService->setPermissions(invitation.flags, invitation.email, oid, true)
            .doCompleted([weak, invitation] {
                if (auto self = weak.lock())
                    self->forget(invitation);
            })
            .doError([weak, invitation](const Error& error) {
                // A lost answer is finished later; a refusal is the service's last word.
                if (auto self = weak.lock(); self && answered(error))
                    self->forget(invitation);
            })
            .finally([weak, key = invitation.key()] {
                if (auto self = weak.lock())
                    self->release(key);
            });
    });
}

Signal<Unit> QVInvitationOutbox::finish(const Invitation& invitation)
{
    auto service = m_shareService;
    auto oid = QVKevraOID::oidWithString(invitation.oid);
    if (!oid)
        return Signal<Unit>::empty();
    std::weak_ptr<QVInvitationOutbox> weak = weak_from_this();
    // The service may have acted before its answer was lost: look first.
    return service->getSharingInformationForKevraWithOID(*oid)
        .flattenMap([service, invitation, oid = *oid](const QVSharingInformation& information) {
            if (listed(information, invitation))
                return Signal<Unit>::empty();
            return service->setPermissions(invitation.flags, invitation.email, oid, true).ignoreValues().then(Signal<Unit>::empty());
        })
        .catchError([](const Error& error) { return answered(error) ? Signal<Unit>::empty() : Signal<Unit>::error(error); })
        .doCompleted([weak, invitation] {
            if (auto self = weak.lock())
                self->forget(invitation);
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
        for (const auto& record : self->m_pending.read()) {
            auto invitation = invitationFromRecord(record);
            if (!invitation || (oid && invitation->oid != *oid))
                continue;
            {
                std::lock_guard guard(self->m_lock);
                // This run has it on its way: its own answer settles it.
                if (self->m_inFlight.count(invitation->key()))
                    continue;
                self->m_inFlight.insert(invitation->key());
            }
            steps.push_back(self->finish(*invitation).finally([weak, key = invitation->key()] {
                if (auto self = weak.lock())
                    self->release(key);
            }));
        }
        if (!steps.empty())
            platform::base::logMessage(platform::base::LogLevel::Info,
                "finishing " + std::to_string(steps.size()) + " invitation(s) an earlier run left on their way");
        return Signal<Unit>::concat(std::move(steps));
    });
}
