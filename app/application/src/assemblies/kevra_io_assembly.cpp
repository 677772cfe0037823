#include <app/application/assemblies/kevra_io_assembly.h>

#include <app/application/service_keys.h>

#include <app/dashboard/list/list_command_factory.h>
#include <app/transfer/kvb_export_ui_flow_controller.h>
#include <app/transfer/portable_export_operation.h>
#include <app/transfer/portable_export_ui_flow_controller.h>
#include <app/transfer/viewer_document.h>

#include <app/library/classic_kdom_xml_converter.h>
#include <app/sync/flash_video_migrator.h>

#include <app/analytics/osx_event_logger.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/url.h>

#include <mutex>

using di::ObjectScope;

namespace {

// The converter runs one script context: portable exports of two kevras may overlap, so calls
// take turns.
class SerialXMLConverter final : public QVXMLConverter {
public:
    explicit SerialXMLConverter(std::shared_ptr<QVXMLConverter> converter) : m_converter(std::move(converter)) {}
    std::optional<std::string> convertXMLString(std::string_view xmlString, Error* error = nullptr) override
    {
        std::lock_guard guard(m_lock);
        return m_converter->convertXMLString(xmlString, error);
    }

private:
    std::mutex m_lock;
    const std::shared_ptr<QVXMLConverter> m_converter;
};

// The dashboard list's export command as the kvb export controller runs it: the same
// command under the controller's own input.
class ListKvbExportCommands final : public QVKvbExportCommandFactoryProtocol {
public:
    explicit ListKvbExportCommands(std::shared_ptr<QVListCommandFactoryProtocol> listCommands) : m_listCommands(std::move(listCommands)) {}
    std::shared_ptr<QVKvbExportCommand> exportKvbCommand() override
    {
        std::lock_guard guard(m_lock);
        if (!m_command) {
            std::weak_ptr<QVListCommandFactoryProtocol> weak = m_listCommands;
            m_command = QVKvbExportCommand::create([weak](const QVKvbExportCommandInput& input) {
                auto commands = weak.lock();
                if (!commands)
                    return platform::reactive::Signal<float>::empty();
                return commands->exportKvbCommand()->execute(QVListCommandFactoryProtocol::ExportKvbInput {
                    input.kevra, platform::foundation::URL::fileURL(input.destination), input.ignoringMissingResources });
            });
        }
        return m_command;
    }

private:
    const std::shared_ptr<QVListCommandFactoryProtocol> m_listCommands;
    std::mutex m_lock;
    std::shared_ptr<QVKvbExportCommand> m_command;
};

// The portable export runs the dashboard list's command and opens the support page through the
// application's URL opener.
class ListPortableExportCommands final : public QVPortableExportCommandFactoryProtocol {
public:
    explicit ListPortableExportCommands(std::shared_ptr<QVListCommandFactoryProtocol> factory) : m_factory(std::move(factory))
    {
        KEVRA_ASSERT(m_factory != nullptr, "listCommandFactory");
    }
    std::shared_ptr<QVPortableExportCommand> exportPortableKevraCommand() override { return m_factory->exportPortableKevraCommand(); }

private:
    std::shared_ptr<QVListCommandFactoryProtocol> m_factory;
};

class WebPageOpener final : public QVKevraWebPageOpening {
public:
    explicit WebPageOpener(std::shared_ptr<QVURLOpenerProtocol> opener) : m_opener(std::move(opener))
    {
        KEVRA_ASSERT(m_opener != nullptr, "urlOpener");
    }
    bool openKevraWebPage(const std::string& page) const override { return m_opener->openKevraWebPage(page); }

private:
    std::shared_ptr<QVURLOpenerProtocol> m_opener;
};

} // namespace

void KevraIOAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVKevraXMLParserFactory>([] { return std::make_shared<QVKevraXMLParserFactory>(); })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVArchiverFactory>([] { return std::make_shared<QVArchiverFactory>(); }).inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKvbUtils>([](di::Resolver& r) {
            auto kvbUtils = QVKvbUtils::create(r.resolve<QVFileManager>(), r.resolve<QVArchiverFactory>());
            KEVRA_ASSERT(kvbUtils, "the kvb bundles' zip archiver");
            return kvbUtils;
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVCancellableFileManager>([] { return QVCancellableFileManager::sharedInstance(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKvbExportOperationFactory>([](di::Resolver& r) {
            return QVKvbExportOperationFactory::create(r.resolve<QVKevraStorageUtils>(), r.resolve<QVKevraXMLParserFactory>(),
                r.resolve<QVFileManager>(), r.resolve<QVCancellableFileManager>(), r.resolve<QVKvbUtils>(), r.resolve<QVKevraManager>(),
                r.resolve<QVAssetService>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKvbImportOperationFactory>([](di::Resolver& r) {
            QVKvbImportCollaborators c;
            c.fileManager = r.resolve<QVFileManager>();
            c.kvbUtils = r.resolve<QVKvbUtils>();
            c.xmlParserFactory = r.resolve<QVKevraXMLParserFactory>();
            c.loginManager = r.resolve<QVLoginManagerProtocol>();
            c.kevraManager = r.resolve<QVKevraManager>();
            c.kevraStorageUtils = r.resolve<QVKevraStorageUtils>();
            c.thumbnailCache = r.resolve<QVThumbnailImageCache>("thumbnailCache");
            c.archiverFactory = r.resolve<QVArchiverFactory>();
            c.fontManager = r.resolve<QVFontManager>();
            c.videoThumbnailURLProvider = r.resolve<QVVideoThumbnailURLProvider>();
            c.videoThumbnailGenerator = r.resolve<QVVideoThumbnailGenerator>();
            c.assetService = r.resolve<QVAssetService>();
            // The service leaves the factory's event delegate unset: analytics watch the job manager.
            return QVKvbImportOperationFactory::create(std::move(c));
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVClassicKDOMXMLConverter>([] { return std::make_shared<QVClassicKDOMXMLConverter>(); });
    registrar
        .registerService<QVXMLConverter>([](di::Resolver& r) -> std::shared_ptr<QVXMLConverter> {
            return std::make_shared<SerialXMLConverter>(r.resolve<QVClassicKDOMXMLConverter>());
        })
        .inObjectScope(ObjectScope::container);
    // The viewer core opens the document XML for the portable export.
    registrar.registerService<QVKevraDocumentFactory>([] { return std::make_shared<QVKevraDocumentFactory>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKevraDocumentFactoryProtocol>([](di::Resolver& r) -> std::shared_ptr<QVKevraDocumentFactoryProtocol> {
            return r.resolve<QVKevraDocumentFactory>();
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVPortableExportOperationFactory>([](di::Resolver& r) {
            QVPortableKevraExporterCollaborators c;
            c.storageUtils = r.resolve<QVKevraStorageUtils>();
            c.xmlConverter = r.resolve<QVXMLConverter>();
            c.fileManager = r.resolve<QVFileManager>();
            c.cancellableFileManager = r.resolve<QVCancellableFileManager>();
            std::weak_ptr<QVFontManager> fonts = r.resolve<QVFontManager>();
            c.localFontFile = [fonts](const std::string& name) -> std::optional<std::filesystem::path> {
                auto manager = fonts.lock();
                return manager ? manager->localURLForFontFileNamed(name) : std::nullopt;
            };
            c.archiverFactory = r.resolve<QVArchiverFactory>();
            c.videoThumbnailURLProvider = r.resolve<QVVideoThumbnailURLProvider>();
            c.videoThumbnailGenerator = r.resolve<QVVideoThumbnailGenerator>();
            c.assetService = r.resolve<QVAssetService>();
            c.flashVideoMigrator = r.resolve<QVFlashVideoMigrator>();
            c.kevraManager = r.resolve<QVKevraManager>();
            c.documentFactory = r.resolve<QVKevraDocumentFactoryProtocol>();
            c.bundle = r.resolve<platform::foundation::Bundle>("mainBundle");
            // Packages are built beside their target; what a killed export left there goes at
            // the next start, off the main queue (the folders may be slow to reach).
            QVPortableKevraExporterSettings settings;
            settings.pendingPackagesFile = platform::foundation::userDirectory(platform::foundation::UserDirectory::ApplicationSupport)
                / c.bundle->bundleIdentifier().value_or("com.kevra.Kevra") / "PendingPortablePackages";
            platform::dispatch::globalQueue()->async(
                [record = *settings.pendingPackagesFile] { QVRemovePartialPortablePackagesOfEarlierRuns(record); });
            return QVPortableExportOperationFactory::create(std::move(c), std::move(settings));
        })
        .inObjectScope(ObjectScope::container);
    // The storage snapshot joins the manager's services when a snapshot service is registered.
    registrar
        .registerService<QVKevraIOManager>([](di::Resolver& r) {
            return QVKevraIOManager::create(
                { r.resolve<QVKvbExportOperationFactory>(), r.resolve<QVKvbImportOperationFactory>(), r.resolve<QVPortableExportOperationFactory>() });
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<KvbImportUIFlowController>([](di::Resolver& r) {
            std::weak_ptr<QVFeatures> features = r.resolve<QVFeatures>();
            auto controller = KvbImportUIFlowController::create(
                [features] {
                    auto status = features.lock();
                    return status && status->canImportKevra() == FeatureStatus::available;
                },
                r.resolve<QVLoginManagerProtocol>(), r.resolve<QVKevraIOManager>());
            controller->setEventDelegate(r.resolve<QVOSXEventLogger>());
            return controller;
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKvbExportUIFlowController>([](di::Resolver& r) {
            auto controller = QVKvbExportUIFlowController::create(std::make_shared<ListKvbExportCommands>(r.resolve<QVListCommandFactoryProtocol>()));
            controller->setEventDelegate(r.resolve<QVOSXEventLogger>());
            return controller;
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVPortableExportUIFlowController>([](di::Resolver& r) {
            auto controller = QVPortableExportUIFlowController::create(std::make_shared<ListPortableExportCommands>(r.resolve<QVListCommandFactoryProtocol>()),
                std::make_shared<WebPageOpener>(r.resolve<QVURLOpenerProtocol>()));
            controller->setEventDelegate(r.resolve<QVOSXEventLogger>());
            return controller;
        })
        .inObjectScope(ObjectScope::container);
}
