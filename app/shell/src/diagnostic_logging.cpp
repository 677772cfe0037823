#include <app/shell/diagnostic_logging.h>

std::shared_ptr<QVRollingFileLogger> qv_setupDiagnosticLogging(LeveledLog& log, std::filesystem::path folder)
{
    auto fileLogger = QVRollingFileLogger::create(std::move(folder));
    fileLogger->setMaximumFileSize(65536);
    fileLogger->setMaximumNumberOfLogFiles(1);
    fileLogger->rollLogFile();
    log.addLogger(fileLogger, QVLogLevelAll);
    log.addLogger(QVSystemLogLogger::sharedInstance(), QVLogLevelAll);
    auto tty = QVTTYLogger::sharedInstance();
    log.addLogger(tty, QVLogLevelAll);
    tty->setColorsEnabled(true);
    tty->setLogFormatter(std::make_shared<QVLogFormatterLine>());
    return fileLogger;
}
