#pragma once

#include <chrono>
#include <cstdio>
#include <functional>

// The end of a run: the logs' last flush, then the mark that the run ended cleanly. A flush
// that does not end within `limit` is said on `report` and the run stays unmarked, so that the
// next start reports it as it would a crash; a crash inside the flush leaves it unmarked too.
// Whether the run was marked.
bool qv_flushLogsThenMarkRunClean(const std::function<void()>& flush, const std::function<void()>& markClean,
    std::chrono::milliseconds limit, std::FILE* report = stderr);
