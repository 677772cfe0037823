#include <platform/base/log_sink.h>
#include <platform/dispatch/queue.h>

// The program's entry: the main thread runs the main queue until the application quits.
int main()
{
    using namespace platform::dispatch;
    auto main = mainQueue();
    main->bindToCurrentThread();
    main->async([main] {
        platform::base::logMessage(platform::base::LogLevel::Info, "Kevra started; main queue running");
        main->quit();
    });
    main->run();
    return 0;
}
