#include "encoding/Progress.h"

#include <algorithm>
#include <cstdio>

#include "app/AppInfo.h"

namespace quelvo {

const char* const kInitialStatusText = "Total time:00:00:00,Elapsed time:00:00:00;Finished 0.0%";

std::string ProgressStatusText(uint64_t estimateMs, uint32_t elapsedMs, int32_t permille)
{
    const std::string total = TimeText(static_cast<long long>(estimateMs / 1000));
    const std::string elapsed = TimeText(elapsedMs / 1000);
    char buf[128];
    std::snprintf(buf, sizeof buf, "Total time:%s;Elapsed time:%s;Finished %d.%01d%%",
                  total.c_str(), elapsed.c_str(), permille / 10, permille % 10);
    return buf;
}

ProgressStep ShareProgress(double doneSeconds, double totalDuration, uint32_t elapsed,
                           int32_t shownPermille)
{
    ProgressStep step;
    double permille = doneSeconds * 1000.0 / totalDuration;
    // Written so that NaN (nothing done of an empty total) is refused too.
    if (!(permille >= 0.0) || !(totalDuration > 0.0))
        return step;
    permille = std::clamp(permille, static_cast<double>(std::clamp(shownPermille, 0, 1000)), 1000.0);

    uint64_t estimate;
    if (permille == 0.0)
        estimate = static_cast<uint64_t>(static_cast<int64_t>(totalDuration)) * 1000u;
    else
        estimate = static_cast<uint64_t>(static_cast<double>(uint64_t{elapsed} * 1000u) / permille);

    step.taken = true;
    step.permille = static_cast<int32_t>(permille);
    step.statusText = ProgressStatusText(estimate, elapsed, step.permille);
    return step;
}

ProgressStep TakeProgressReport(RunState& run, double totalDuration, double position,
                                uint32_t tick, double rowDuration)
{
    if (position == run.lastPosition)
        return {};
    run.lastPosition = position;
    const double done = position + run.doneSeconds;
    double total = totalDuration;
    if (total > 0) {
        total += run.outgrownSeconds;
        // The row is at least as long as its position says.
        total = rowDuration >= 0 ? total + std::max(0.0, position - rowDuration) : std::max(total, done);
    }
    // Unsigned arithmetic keeps the difference right across a clock wrap.
    const ProgressStep step = ShareProgress(done, total, tick - run.startTick, run.shownPermille);
    if (step.taken)
        run.shownPermille = step.permille;
    return step;
}

}  // namespace quelvo
