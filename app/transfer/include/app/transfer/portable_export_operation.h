#pragma once

#include <app/transfer/kevra_io_operation.h>
#include <app/transfer/portable_kevra_exporter.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QVPortableExportOperation;

class QVPortableExportOperationEventDelegate {
public:
    virtual ~QVPortableExportOperationEventDelegate() = default;
    virtual void portableExportOperationDidStart(QVPortableExportOperation& operation, const QVKevra& kevra, QVPortableKevraPlatform platform) = 0;
    virtual void portableExportOperationDidFinish(QVPortableExportOperation& operation, const QVKevra& kevra, QVPortableKevraPlatform platform) = 0;
    virtual void portableExportOperationDidFail(QVPortableExportOperation& operation, const QVKevra& kevra, QVPortableKevraPlatform platform,
        const Error& error) = 0;
    virtual void portableExportOperationDidCancel(QVPortableExportOperation& operation, const QVKevra& kevra, QVPortableKevraPlatform platform) = 0;
};

// One portable export as a job of the job manager. The kevra's export state is 3 while it
// runs. A failure after a cancel request counts as a cancellation, whatever its error.
class QVPortableExportOperation final : public QVKevraIOOperation {
public:
    static std::shared_ptr<QVPortableExportOperation> create(const QVKevra& kevra, QVPortableKevraPlatform platform,
        const platform::foundation::URL& targetURL, bool ignoreMissingResources, QVPortableKevraExporterCollaborators collaborators,
        QVPortableKevraExporterSettings settings = {});

    unsigned kind() const override { return QVKevraIOOperationKindExport; }
    // The target as requested; the file written carries the platform's extension.
    platform::foundation::URL url() const override { return m_url; }
    std::shared_ptr<QVKevra> kevra() const override { return m_kevra; }
    float progress() const override { return m_progress.load(); }
    QVPortableKevraPlatform platform() const { return m_platform; }
    bool ignoresMissingResources() const { return m_ignoreMissingResources; }
    std::optional<Error> error() const;
    const std::shared_ptr<QVPortableKevraExporter>& exporter() const { return m_exporter; }
    void setEventDelegate(std::weak_ptr<QVPortableExportOperationEventDelegate> delegate) { m_eventDelegate = std::move(delegate); }

protected:
    void main() override;

private:
    QVPortableExportOperation(const QVKevra& kevra, QVPortableKevraPlatform platform, const platform::foundation::URL& targetURL,
        bool ignoreMissingResources, std::shared_ptr<QVPortableKevraExporter> exporter, std::shared_ptr<QVKevraManagerProtocol> kevraManager);

    const std::shared_ptr<QVPortableKevraExporter> m_exporter;
    const std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    const std::shared_ptr<QVKevra> m_kevra;
    const platform::foundation::URL m_url;
    const QVPortableKevraPlatform m_platform;
    const bool m_ignoreMissingResources;
    std::atomic<float> m_progress { 0 };
    std::weak_ptr<QVPortableExportOperationEventDelegate> m_eventDelegate;
    mutable std::mutex m_errorLock;
    std::optional<Error> m_error;
};

// The job manager's "portableExport" service. Its four event methods do nothing; analytics
// observe the hook points around them (arguments: the kevra, the platform, and for a failure
// the error).
class QVPortableExportOperationFactory final : public QVKevraIOService,
                                               public QVPortableExportOperationEventDelegate,
                                               public std::enable_shared_from_this<QVPortableExportOperationFactory> {
public:
    static constexpr const char* kServiceName = "portableExport";
    static constexpr const char* kDidStartHook = "QVPortableExportOperationFactory.didStart";
    static constexpr const char* kDidFinishHook = "QVPortableExportOperationFactory.didFinish";
    static constexpr const char* kDidFailHook = "QVPortableExportOperationFactory.didFail";
    static constexpr const char* kDidCancelHook = "QVPortableExportOperationFactory.didCancel";

    static std::shared_ptr<QVPortableExportOperationFactory> create(QVPortableKevraExporterCollaborators collaborators,
        QVPortableKevraExporterSettings settings = {});

    std::string serviceName() const override { return kServiceName; }
    std::shared_ptr<QVPortableExportOperation> portableExportOperationForKevra(const QVKevra& kevra, QVPortableKevraPlatform platform,
        const platform::foundation::URL& targetURL, bool ignoreMissingResources);

    void portableExportOperationDidStart(QVPortableExportOperation& operation, const QVKevra& kevra, QVPortableKevraPlatform platform) override;
    void portableExportOperationDidFinish(QVPortableExportOperation& operation, const QVKevra& kevra, QVPortableKevraPlatform platform) override;
    void portableExportOperationDidFail(QVPortableExportOperation& operation, const QVKevra& kevra, QVPortableKevraPlatform platform,
        const Error& error) override;
    void portableExportOperationDidCancel(QVPortableExportOperation& operation, const QVKevra& kevra, QVPortableKevraPlatform platform) override;

private:
    QVPortableExportOperationFactory(QVPortableKevraExporterCollaborators collaborators, QVPortableKevraExporterSettings settings);
    const QVPortableKevraExporterCollaborators m_collaborators;
    const QVPortableKevraExporterSettings m_settings;
};
