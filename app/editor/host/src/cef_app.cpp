#include <app/editor/host/cef_app.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/system/process.h>
#include <platform/ui/application.h>

CefRefPtr<QVCEFApp> QVCEFApp::sharedInstance()
{
    static const CefRefPtr<QVCEFApp> instance = [] {
        CefRefPtr<QVCEFApp> app(new QVCEFApp());
        app->initialize();
        return app;
    }();
    return instance;
}

void QVCEFApp::initialize()
{
    m_arguments = platform::system::processArguments();
    for (auto& argument : m_arguments)
        m_argv.push_back(argument.data());
    m_argv.push_back(nullptr);
    CefMainArgs args(static_cast<int>(m_arguments.size()), m_argv.data());
    m_initialized = CefInitialize(args, CefSettings {}, this);
    if (!m_initialized)
        platform::base::logMessage(platform::base::LogLevel::Warning, "The embedded browser did not start; kevras cannot open");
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
