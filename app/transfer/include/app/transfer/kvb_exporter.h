#pragma once

#include <app/foundation/services/asset_service.h>
#include <app/foundation/values/file_manager.h>
#include <app/library/kevra.h>
#include <app/library/kevra_dom.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/kevra_xml_parser.h>
#include <app/library/kevra_xml_parser_factory.h>
#include <app/transfer/cancellable_file_manager.h>
#include <app/transfer/kevra_io_operation.h>
#include <app/transfer/kvb_utils.h>

#include <platform/base/error.h>
#include <platform/foundation/url.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The error domain of the kvb and portable exporters and the storage snapshot.
inline constexpr const char* kQVKevraExporterErrorDomain = "QVKevraExporterErrorDomain";
inline constexpr const char* kQVKevraExporterErrorReasonKey = "QVKevraExporterErrorReasonKey";

enum QVKevraExporterErrorCode : long {
    QVKevraExporterErrorCancelled = -1,
    QVKevraExporterErrorStagingFolder = -2,
    QVKevraExporterErrorReadXML = -3,
    QVKevraExporterErrorWriteXML = -5,
    QVKevraExporterErrorMedia = -6,
    QVKevraExporterErrorDescriptor = -8,
    QVKevraExporterErrorPreview = -9,
    QVKevraExporterErrorPack = -10,
    QVKevraExporterErrorUnsupportedXML = -13,
    QVKevraExporterErrorMissingAssets = -15,
    QVKevraExporterErrorMissingConvertedAssets = -16,
};

// What the export dialogs tell the user.
enum QVKevraExportFailureReason : unsigned {
    QVKevraExportFailureReasonUnknownError = 0,
    QVKevraExportFailureReasonNotEnoughDiskSpace = 1,
    QVKevraExportFailureReasonPermissionDenied = 2,
    QVKevraExportFailureReasonMissingAssets = 3,
    QVKevraExportFailureReasonUnsupportedXML = 4,
};

// Reads the failing step's own error (a file error, or one that carries the system's errno)
// before the export code.
unsigned QVKevraExportFailureReasonFromError(const Error& error);

// Called with the fraction done and a stop flag (false on entry); setting it stops the export.
using QVKevraExportProgressBlock = std::function<void(double fraction, bool* stop)>;

// Exports one kevra synchronously on the calling thread.
class QVKevraExporter {
public:
    virtual ~QVKevraExporter() = default;
    virtual bool exportKevraToURL(const QVKevra& kevra, const platform::foundation::URL& url, bool ignoringMissingResources,
        QVKevraExportProgressBlock progressBlock, Error* error) = 0;
};

// One kvb export: a staging folder filled with the descriptor, the preview, the media and the
// rewritten XML, packed into one file. Used once.
class QVKvbExporter final : public QVKevraExporter {
public:
    QVKvbExporter(std::shared_ptr<QVKevraStorageUtils> storageUtils, std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory,
        std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVCancellableFileManager> cancellableFileManager,
        std::shared_ptr<QVKvbUtils> kvbUtils, std::shared_ptr<QVAssetService> assetService);

    // A target whose extension is not exactly "kvb" gets ".kvb" appended. A failed export
    // removes its staging folder.
    bool exportKevraToURL(const QVKevra& kevra, const platform::foundation::URL& url, bool ignoringMissingResources,
        QVKevraExportProgressBlock progressBlock, Error* error) override;

    // Where the bundle was written (the target with its extension); set once exporting began.
    const std::optional<platform::foundation::URL>& kvbURL() const { return m_kvbURL; }
    const std::optional<platform::foundation::URL>& bundleURL() const { return m_bundleURL; }

private:
    bool fail(long code, const std::optional<Error>& underlying);
    bool copyMediaFiles();
    bool downloadMissingEntities(const std::vector<QVKevraDOMMediaEntity>& missing, QVMediaStorageUtils& storage);

    const std::shared_ptr<QVKevraStorageUtils> m_storageUtils;
    const std::shared_ptr<QVKevraXMLParserFactory> m_xmlParserFactory;
    const std::shared_ptr<QVFileManager> m_fileManager;
    const std::shared_ptr<QVCancellableFileManager> m_cancellableFileManager;
    const std::shared_ptr<QVKvbUtils> m_kvbUtils;
    const std::shared_ptr<QVAssetService> m_assetService;

    std::shared_ptr<QVKevra> m_kevra;
    bool m_ignoresMissingResources = false;
    QVKevraExportProgressBlock m_progressBlock;
    std::shared_ptr<QVKevraXMLParser> m_xmlParser;
    std::optional<platform::foundation::URL> m_bundleURL;
    std::optional<platform::foundation::URL> m_kvbURL;
    std::optional<std::string> m_xml;
    std::optional<QVKevraDOM> m_dom;
    std::optional<QVKevraDOMMediaEntityMap> m_kvbEntities;
    std::optional<Error> m_error;
};

// One kvb export as a job of the job manager.
class QVKvbExportOperation final : public QVKevraIOOperation {
public:
    static std::shared_ptr<QVKvbExportOperation> create(const QVKevra& kevra, bool ignoreMissingResources, const platform::foundation::URL& targetURL,
        std::shared_ptr<QVKevraStorageUtils> storageUtils, std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory,
        std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVCancellableFileManager> cancellableFileManager,
        std::shared_ptr<QVKvbUtils> kvbUtils, std::shared_ptr<QVAssetService> assetService);

    unsigned kind() const override { return QVKevraIOOperationKindExport; }
    platform::foundation::URL url() const override { return m_url; }
    std::shared_ptr<QVKevra> kevra() const override { return m_kevra; }
    float progress() const override { return m_progress.load(); }
    bool ignoresMissingResources() const { return m_ignoreMissingResources; }
    std::optional<Error> error() const;
    const std::shared_ptr<QVKvbExporter>& exporter() const { return m_exporter; }

protected:
    void main() override;

private:
    QVKvbExportOperation(const QVKevra& kevra, bool ignoreMissingResources, const platform::foundation::URL& targetURL,
        std::shared_ptr<QVKvbExporter> exporter);

    const std::shared_ptr<QVKvbExporter> m_exporter;
    const std::shared_ptr<QVKevra> m_kevra;
    const platform::foundation::URL m_url;
    const bool m_ignoreMissingResources;
    std::atomic<float> m_progress { 0 };
    mutable std::mutex m_errorLock;
    std::optional<Error> m_error;
};

// The job manager's "kvbExport" service. While an operation runs its kevra's export state is
// 2; the four moments of an export are hook points (arguments: the kevra, the forced flag,
// and for a failure the error).
class QVKvbExportOperationFactory final : public QVKevraIOService, public std::enable_shared_from_this<QVKvbExportOperationFactory> {
public:
    static constexpr const char* kServiceName = "kvbExport";
    static constexpr const char* kDidStartHook = "QVKvbExportOperationFactory.didStartExportingKevraToKvb";
    static constexpr const char* kDidFinishHook = "QVKvbExportOperationFactory.didFinishExportingKevraToKvb";
    static constexpr const char* kDidFailHook = "QVKvbExportOperationFactory.didFailExportingKevraToKvb";
    static constexpr const char* kDidCancelHook = "QVKvbExportOperationFactory.didCancelExportingKevraToKvb";

    static std::shared_ptr<QVKvbExportOperationFactory> create(std::shared_ptr<QVKevraStorageUtils> storageUtils,
        std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory, std::shared_ptr<QVFileManager> fileManager,
        std::shared_ptr<QVCancellableFileManager> cancellableFileManager, std::shared_ptr<QVKvbUtils> kvbUtils,
        std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVAssetService> assetService);

    std::string serviceName() const override { return kServiceName; }
    std::shared_ptr<QVKvbExportOperation> kvbExportOperationForKevra(const QVKevra& kevra, bool ignoringMissingResources,
        const platform::foundation::URL& targetURL);

    // Empty; the hook points around them are what analytics observe.
    void didStartExportingKevraToKvb(const QVKevra& kevra, bool forced);
    void didFinishExportingKevraToKvb(const QVKevra& kevra, bool forced);
    void didFailExportingKevraToKvb(const QVKevra& kevra, bool forced, const Error& error);
    void didCancelExportingKevraToKvb(const QVKevra& kevra, bool forced);

private:
    QVKvbExportOperationFactory() = default;
    void bindStatesOfOperationToKevraWithLocalID(const std::shared_ptr<QVKvbExportOperation>& operation, const std::string& localID);
    void setUpEventsForOperation(const std::shared_ptr<QVKvbExportOperation>& operation);

    std::shared_ptr<QVKevraStorageUtils> m_storageUtils;
    std::shared_ptr<QVKevraXMLParserFactory> m_xmlParserFactory;
    std::shared_ptr<QVFileManager> m_fileManager;
    std::shared_ptr<QVCancellableFileManager> m_cancellableFileManager;
    std::shared_ptr<QVKvbUtils> m_kvbUtils;
    std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    std::shared_ptr<QVAssetService> m_assetService;
};
