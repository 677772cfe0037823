/*
 * Fetches the present link of a kevra and offers it to the user interface as a value that can be
 * copied. The service turns an id into a GET request and the JSON answer into one URL or an error
 * of its own domain. The view model asks for the link once, when it is created, and records either
 * the link or a failure flag. Its copy command is enabled while a link is present. The factory
 * keeps the shared service and pasteboard, so that a caller needs to supply just the kevra.
 */
#include <app/sharing/present_link.h>

#include <app/foundation/net/path_segment.h>
#include <app/foundation/net/response_output.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>
#include <platform/foundation/errors.h>

using platform::foundation::URL;
using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;
using platform::reactive::Unit;

std::shared_ptr<QVPresentLinkService> QVPresentLinkService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost host)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVPresentLinkService>(new QVPresentLinkService(std::move(networkSession), std::move(host)));
}

QVPresentLinkService::QVPresentLinkService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost host)
    : m_networkSession(std::move(networkSession))
    , m_presentLinkServiceHost(std::move(host))
{
}

// The id becomes a segment of the path. If no endpoint can be built from it, the signal fails with
// the platform's URL error and no request is made. Later failures use this service's own domain
// instead, so a caller that checks domains has to expect both.
Signal<URL> QVPresentLinkService::getPresentLinkForKevraWithOID(const QVKevraOID& oid) const
{
    auto endpoint = qv_endpointWithPathSegment("/api/presentations/%@/present/url/", oid.stringValue());
    if (!endpoint)
        return Signal<URL>::error(Error(platform::foundation::kURLErrorDomain, platform::foundation::kURLErrorInvalid));
    auto request = QVRequest::create();
    request->baseURL = m_presentLinkServiceHost.url();
    request->endpoint = *endpoint;
    request->method = QVRequestMethodGET;
    request->priority = 4;
    request->headers["Accept"] = "application/json";
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    return QVServiceUtils::performTaggedRequest<URL>(
        request, m_networkSession,
        [](const SubscriberPtr<URL>& subscriber, const QVHTTPResponse&, const QVRequestResult& result) {
            const auto* json = std::get_if<Json::Value>(&result);
            // Captures by reference, which holds because it is called only while the handler runs.
            // The answer itself goes into the error, so that the receiver can see what the service
            // sent.
            auto fail = [&](long code) {
                subscriber->sendError(Error(kQVPresentLinkServiceErrorDomain, code,
                    { { kQVServiceErrorUserInfoResponseKey, QVServiceUtils::errorValueOfResult(result) } }));
            };
            if (!json || !json->isObject() || !json->isMember("url"))
                return fail(QVPresentLinkServiceErrorNoURL);
            const auto& url = (*json)["url"];
            // A null link has its own code, apart from a missing one. {"url": null} gives the null
            // code, while {} and {"url": 5} both give the code for no URL, as does a string that
            // does not parse.
            if (url.isNull())
                return fail(QVPresentLinkServiceErrorNullURL);
            auto parsed = url.isString() ? URL::parse(url.asString()) : Expected<URL>(Error());
            if (!parsed)
                return fail(QVPresentLinkServiceErrorNoURL);
            subscriber->sendNext(*parsed);
            subscriber->sendCompleted();
        },
        [](const SubscriberPtr<URL>& subscriber, const QVHTTPResponse&, const Error& error) {
            subscriber->sendError(Error(kQVPresentLinkServiceErrorDomain, QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(error.code()),
                { { "error", std::make_shared<const Error>(error) } }));
        });
}

// Two steps are needed: start() calls shared_from_this(), which works only once a shared_ptr owns
// the object, so it cannot run in the constructor. The pasteboard may be null here; the copy
// command tests for it.
std::shared_ptr<QVPresentLinkViewModel> QVPresentLinkViewModel::create(std::shared_ptr<const QVKevra> kevra,
    std::shared_ptr<QVPresentLinkService> presentLinkService, std::shared_ptr<QVPasteboardProtocol> pasteboard)
{
    KEVRA_ASSERT(kevra, "aKevra");
    KEVRA_ASSERT(presentLinkService, "aPresentLinkService");
    std::shared_ptr<QVPresentLinkViewModel> model(new QVPresentLinkViewModel(std::move(kevra), std::move(presentLinkService), std::move(pasteboard)));
    model->start();
    return model;
}

QVPresentLinkViewModel::QVPresentLinkViewModel(std::shared_ptr<const QVKevra> kevra, std::shared_ptr<QVPresentLinkService> presentLinkService,
    std::shared_ptr<QVPasteboardProtocol> pasteboard)
    : m_kevra(std::move(kevra))
    , m_presentLinkService(std::move(presentLinkService))
    , m_pasteboard(std::move(pasteboard))
{
}

void QVPresentLinkViewModel::start()
{
    // The model owns the command and the fetch, so their callbacks hold it weakly. A strong
    // pointer would form a cycle and keep the model alive.
    std::weak_ptr<QVPresentLinkViewModel> weak = shared_from_this();
    m_shareLinkCommand = CopyCommand::create(m_presentLink.signal().map([](const std::optional<URL>& link) { return link.has_value(); }),
        [weak](const Unit&) {
            if (auto self = weak.lock()) {
                // Read at the moment of copying, so the command takes the current link and not the
                // one from when it was built.
                auto link = self->m_presentLink.value();
                if (link && self->m_pasteboard)
                    self->m_pasteboard->performCopyStringToClipboard(link->absoluteString());
            }
            return Signal<Unit>::empty();
        });
    auto descriptor = m_kevra->descriptor();
    auto oid = descriptor && descriptor->oid() ? QVKevraOID::oidWithString(*descriptor->oid()) : std::nullopt;
    // A kevra never uploaded has no link to ask for.
    if (!oid) {
        // The copy command already exists at this point, so it stays in place but disabled,
        // because the link never gets a value.
        m_presentLinkFailed.setValue(true);
        return;
    }
    m_fetch = m_presentLinkService->getPresentLinkForKevraWithOID(*oid).subscribe(
        [weak](const URL& link) {
            if (auto self = weak.lock())
                self->m_presentLink.setValue(link);
        },
        [weak](const Error&) {
            if (auto self = weak.lock())
                self->m_presentLinkFailed.setValue(true);
        });
}

std::shared_ptr<QVPresentLinkViewModelFactory> QVPresentLinkViewModelFactory::create(std::shared_ptr<QVPresentLinkService> presentLinkService,
    std::shared_ptr<QVPasteboardProtocol> pasteboard)
{
    KEVRA_ASSERT(presentLinkService, "aPresentLinkService");
    KEVRA_ASSERT(pasteboard, "aPasteboard");
    return std::shared_ptr<QVPresentLinkViewModelFactory>(new QVPresentLinkViewModelFactory(std::move(presentLinkService), std::move(pasteboard)));
}

QVPresentLinkViewModelFactory::QVPresentLinkViewModelFactory(std::shared_ptr<QVPresentLinkService> presentLinkService,
    std::shared_ptr<QVPasteboardProtocol> pasteboard)
    : m_presentLinkService(std::move(presentLinkService))
    , m_pasteboard(std::move(pasteboard))
{
}

std::shared_ptr<QVPresentLinkViewModel> QVPresentLinkViewModelFactory::presentLinkViewModelForKevra(std::shared_ptr<const QVKevra> kevra) const
{
    return QVPresentLinkViewModel::create(std::move(kevra), m_presentLinkService, m_pasteboard);
}
