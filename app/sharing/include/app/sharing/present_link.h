#pragma once

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/ui/pasteboard.h>
#include <app/foundation/values/typed_id.h>
#include <app/library/kevra.h>

#include <platform/reactive/command.h>
#include <platform/reactive/property.h>
#include <platform/reactive/signal.h>

#include <memory>
#include <optional>

inline constexpr const char* kQVPresentLinkServiceErrorDomain = "QVPresentLinkServiceErrorDomain";
enum QVPresentLinkServiceErrorCode : long {
    QVPresentLinkServiceErrorNoURL = -1,   // the answer has no "url"
    QVPresentLinkServiceErrorNullURL = -2, // its "url" is null
};

// Asks the service for the address at which followers watch a kevra being presented.
class QVPresentLinkService final {
public:
    static std::shared_ptr<QVPresentLinkService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost presentLinkServiceHost);
    // One URL, or -1/-2 of "QVPresentLinkServiceErrorDomain" (the answer under "response"), or
    // the mapped service code of a failed request (its error under "error").
    platform::reactive::Signal<platform::foundation::URL> getPresentLinkForKevraWithOID(const QVKevraOID& oid) const;

private:
    QVPresentLinkService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost presentLinkServiceHost);
    const std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    const QVHost m_presentLinkServiceHost;
};

// One kevra's present link, fetched when made, and the command that copies it. A failed fetch
// is published too (`presentLinkFailed`), so a sheet waiting for the link can stop waiting.
class QVPresentLinkViewModel final : public std::enable_shared_from_this<QVPresentLinkViewModel> {
public:
    using CopyCommand = platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>;

    static std::shared_ptr<QVPresentLinkViewModel> create(std::shared_ptr<const QVKevra> kevra, std::shared_ptr<QVPresentLinkService> presentLinkService,
        std::shared_ptr<QVPasteboardProtocol> pasteboard);

    const std::shared_ptr<const QVKevra>& kevra() const { return m_kevra; }
    const platform::reactive::Property<std::optional<platform::foundation::URL>>& presentLink() const { return m_presentLink; }
    const platform::reactive::Property<bool>& presentLinkFailed() const { return m_presentLinkFailed; }
    // Enabled exactly while a link is known.
    const std::shared_ptr<CopyCommand>& shareLinkCommand() const { return m_shareLinkCommand; }

private:
    QVPresentLinkViewModel(std::shared_ptr<const QVKevra> kevra, std::shared_ptr<QVPresentLinkService> presentLinkService,
        std::shared_ptr<QVPasteboardProtocol> pasteboard);
    void start();

    const std::shared_ptr<const QVKevra> m_kevra;
    const std::shared_ptr<QVPresentLinkService> m_presentLinkService;
    const std::shared_ptr<QVPasteboardProtocol> m_pasteboard;
    platform::reactive::Property<std::optional<platform::foundation::URL>> m_presentLink;
    platform::reactive::Property<bool> m_presentLinkFailed { false };
    std::shared_ptr<CopyCommand> m_shareLinkCommand;
    platform::reactive::Disposable m_fetch;
};

// Makes the present-remotely sheet's view model, one per sheet.
class QVPresentLinkViewModelFactory final {
public:
    // Both are required.
    static std::shared_ptr<QVPresentLinkViewModelFactory> create(std::shared_ptr<QVPresentLinkService> presentLinkService,
        std::shared_ptr<QVPasteboardProtocol> pasteboard);
    std::shared_ptr<QVPresentLinkViewModel> presentLinkViewModelForKevra(std::shared_ptr<const QVKevra> kevra) const;

private:
    QVPresentLinkViewModelFactory(std::shared_ptr<QVPresentLinkService> presentLinkService, std::shared_ptr<QVPasteboardProtocol> pasteboard);
    const std::shared_ptr<QVPresentLinkService> m_presentLinkService;
    const std::shared_ptr<QVPasteboardProtocol> m_pasteboard;
};
