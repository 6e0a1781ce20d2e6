#include "encoding/BatchObserver.h"

#include <cmath>

#include "app/AppInfo.h"
#include "encoding/ParallelBatch.h"

namespace quelvo {

namespace {

std::string files(int n)
{
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

// Rows are started (or passed over) in list order: those before the
// waiting one are started.
int startedRows(const ParallelBatch& batch)
{
    return batch.waitingRow() < 0 ? batch.size() : batch.waitingRow();
}

}  // namespace

std::string BatchSummaryText(const BatchSummary& s)
{
    const std::string time = TimeText(s.elapsedMs / 1000);
    switch (s.ending) {
    case BatchEnding::Accomplished:
        return files(s.converted) + " converted in " + time;
    case BatchEnding::WithFailures:
        if (s.converted == 0)
            return files(s.failed) + " failed in " + time;
        return files(s.converted) + " converted, " + std::to_string(s.failed) + " failed, in " + time;
    case BatchEnding::Stopped:
        return "Stopped: " + std::to_string(s.converted) + " of " + files(s.files) + " converted" +
               (s.failed > 0 ? ", " + std::to_string(s.failed) + " failed," : std::string()) + " in " + time;
    case BatchEnding::Exiting:
        break;
    }
    return {};
}

int FilesLeft(const ParallelBatch& batch)
{
    return batch.size() - (startedRows(batch) - batch.running());
}

BatchCounts CountBatch(const ParallelBatch& batch)
{
    BatchCounts c;
    c.files = batch.size();
    const int started = startedRows(batch);
    c.failed = static_cast<int>(batch.failedRows().size());
    // Started rows are running, failed, stopped (the unfinished outputs
    // hold the running and the stopped ones) or converted.
    c.converted = started - c.failed - static_cast<int>(batch.unfinishedOutputs().size());
    c.left = FilesLeft(batch);
    return c;
}

void ProgressThrottle::reset()
{
    any_ = false;
    lastTick_ = 0;
    lastShare_ = 0.0;
    lastLeft_ = -1;
}

bool ProgressThrottle::take(double* share, int filesLeft, uint32_t tick)
{
    double s = std::isnan(*share) ? 0.0 : std::fmin(1.0, std::fmax(0.0, *share));
    if (s < lastShare_)
        s = lastShare_;
    *share = s;
    if (any_ && s == lastShare_ && filesLeft == lastLeft_)
        return false;  // nothing new
    // Unsigned arithmetic keeps the difference right across a clock wrap.
    if (any_ && tick - lastTick_ < intervalMs_)
        return false;
    any_ = true;
    lastTick_ = tick;
    lastShare_ = s;
    lastLeft_ = filesLeft;
    return true;
}

}  // namespace quelvo
