#pragma once

#include <chrono>
#include <functional>
#include <unistd.h>

// The end of a run: the logs' last flush, then the mark that the run ended cleanly, then every
// stdio stream flushed. A flush that does not end within `limit` is said on the descriptor
// `report` and the run stays unmarked, so that the next start reports it as it would a crash; a
// crash inside the flush leaves it unmarked too. After such a timeout no stream is flushed and
// the report goes around stdio without waiting: the hung flush may hold the lock of the very
// stream (standard error paused or never read) that would carry them.
// Whether the run was marked.
bool qv_flushLogsThenMarkRunClean(const std::function<void()>& flush, const std::function<void()>& markClean,
    std::chrono::milliseconds limit, int report = STDERR_FILENO);
