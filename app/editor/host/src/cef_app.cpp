#include <app/editor/host/browser_view.h>
#include <app/editor/host/cef_app.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/browser/browser_view_factory.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/property_list.h>
#include <platform/system/process.h>
#include <platform/ui/application.h>

#include <cstring>
#include <string>
#include <vector>

namespace pf = platform::foundation;

namespace {

std::mutex& providerLock()
{
    static std::mutex lock;
    return lock;
}

QVCEFApp::AppProvider& provider()
{
    static QVCEFApp::AppProvider block = [] { return CefRefPtr<CefApp>(new kevra::cef::App()); };
    return block;
}


template <typename Container, typename Key>
std::optional<pf::PropertyValue> convertElement(const Container& container, const Key& key)
{
    switch (container->GetType(key)) {
    case platform::browser::VTYPE_NULL:
        return pf::PropertyValue();
    case platform::browser::VTYPE_BOOL:
        return pf::PropertyValue(container->GetBool(key));
    case platform::browser::VTYPE_INT:
        return pf::PropertyValue(container->GetInt(key));
    case platform::browser::VTYPE_DOUBLE:
        return pf::PropertyValue(container->GetDouble(key));
    case platform::browser::VTYPE_STRING:
        return pf::PropertyValue(container->GetString(key).utf8());
    case platform::browser::VTYPE_BINARY:
        return pf::PropertyValue(QVNSDataFromCefBinaryValue(container->GetBinary(key)));
    case platform::browser::VTYPE_DICTIONARY: {
        auto dictionary = QVNSDictionaryFromCefDictionaryValue(container->GetDictionary(key));
        if (!dictionary)
            return std::nullopt;
        return pf::PropertyValue(std::move(*dictionary));
    }
    case platform::browser::VTYPE_LIST: {
        auto array = QVNSArrayFromCefListValue(container->GetList(key));
        if (!array)
            return std::nullopt;
        return pf::PropertyValue(std::move(*array));
    }
    case platform::browser::VTYPE_INVALID:
        break;
    }
    return std::nullopt;
}

} // namespace

// --- kevra::cef::App

namespace kevra::cef {

void App::OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line)
{
    (void)process_type;
    auto bundle = pf::Bundle::main();
    if (!bundle || !command_line)
        return;
    auto pluginPath = bundle->resourcePath() / "FlashPlayer.plugin";
    auto info = pf::readPropertyListDictionary(pluginPath / "Contents" / "Info.plist");
    if (!info)
        return;
    std::string version;
    auto found = info->find("CFBundleVersion");
    if (found != info->end() && found->second.string())
        version = *found->second.string();
    command_line->AppendSwitchWithValue("ppapi-flash-path", pluginPath.string());
    command_line->AppendSwitchWithValue("ppapi-flash-version", version);
}

} // namespace kevra::cef

// --- QVCEFApp

std::shared_ptr<QVCEFApp> QVCEFApp::sharedInstance()
{
    // Made once and never destroyed: the browser is shut down by the program's entry,
    // not by static destruction.
    static const auto* instance = new std::shared_ptr<QVCEFApp>([] {
        AppProvider block;
        {
            std::lock_guard guard(providerLock());
            block = provider();
        }
        return initWithApp(block ? block() : nullptr);
    }());
    return *instance;
}

void QVCEFApp::setAppProviderBlock(AppProvider block)
{
    std::lock_guard guard(providerLock());
    provider() = std::move(block);
}

std::shared_ptr<QVCEFApp> QVCEFApp::initWithApp(CefRefPtr<CefApp> app)
{
    std::shared_ptr<QVCEFApp> instance(new QVCEFApp(std::move(app)));
    instance->prepare();
    return instance;
}

QVCEFApp::~QVCEFApp()
{
    if (isPrepared() && !m_shutDown)
        shutDown();
}

void QVCEFApp::prepare()
{
    CefRefPtr<CefApp> app;
    {
        std::lock_guard guard(m_lock);
        if (m_isPrepared)
            return;
        m_isPrepared = true;
        app = m_app;
    }
    // Every windowed browser draws into the editor host's browser view.
    platform::browser::setBrowserViewFactory(QVCEFBrowserView::factory());

    // The arguments are copied for the call and freed after it.
    auto arguments = platform::system::processArguments();
    std::vector<std::vector<char>> copies;
    copies.reserve(arguments.size());
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        copies.emplace_back(argument.begin(), argument.end());
        copies.back().push_back('\0');
        argv.push_back(copies.back().data());
    }
    argv.push_back(nullptr);
    CefMainArgs args(static_cast<int>(arguments.size()), argv.data());
    bool started = CefInitialize(args, CefSettings {}, app);
    if (!started)
        platform::base::logMessage(platform::base::LogLevel::Warning, "The embedded browser did not start; kevras cannot open");
    std::lock_guard guard(m_lock);
    m_isPrepared = started;
}

bool QVCEFApp::isPrepared() const
{
    std::lock_guard guard(m_lock);
    return m_isPrepared;
}

void QVCEFApp::runMessageLoop()
{
    platform::ui::Application::shared()->finishLaunching();
    CefRunMessageLoop();
}

void QVCEFApp::quitMessageLoop()
{
    CefQuitMessageLoop();
}

void QVCEFApp::shutDown()
{
    KEVRA_ASSERT(!m_shutDown, "the browser is shut down once");
    m_shutDown = true;
    CefShutdown();
}

CefRefPtr<CefApp> QVCEFApp::app() const
{
    std::lock_guard guard(m_lock);
    return m_app;
}

void QVCEFApp::setApp(CefRefPtr<CefApp> app)
{
    CefRefPtr<CefApp> old;
    std::lock_guard guard(m_lock);
    old = std::exchange(m_app, std::move(app));
}

// --- converters

pf::Data QVNSDataFromCefBinaryValue(CefRefPtr<CefBinaryValue> cefBinary)
{
    KEVRA_ASSERT(cefBinary, "cefBinary");
    pf::Data data(cefBinary->GetSize());
    if (!data.empty())
        data.resize(cefBinary->GetData(data.data(), data.size(), 0));
    return data;
}

std::optional<pf::PropertyArray> QVNSArrayFromCefListValue(CefRefPtr<CefListValue> cefList)
{
    KEVRA_ASSERT(cefList, "cefList");
    pf::PropertyArray array;
    array.reserve(cefList->GetSize());
    for (std::size_t index = 0; index < cefList->GetSize(); ++index) {
        auto element = convertElement(cefList, index);
        if (!element)
            return std::nullopt;
        array.push_back(std::move(*element));
    }
    return array;
}

std::optional<pf::PropertyDictionary> QVNSDictionaryFromCefDictionaryValue(CefRefPtr<CefDictionaryValue> cefDict)
{
    KEVRA_ASSERT(cefDict, "cefDict");
    std::vector<CefString> keys;
    cefDict->GetKeys(keys);
    pf::PropertyDictionary dictionary;
    for (const auto& key : keys) {
        auto element = convertElement(cefDict, key);
        if (!element)
            return std::nullopt;
        dictionary[key.utf8()] = std::move(*element);
    }
    return dictionary;
}
