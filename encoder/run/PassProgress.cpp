#include "encoder/run/PassProgress.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brantixenc {

int32_t spanPosition(const PassSpan& span, double durationSeconds, double passSeconds)
{
    if (!(passSeconds > 0))
        passSeconds = 0;
    double position;
    if (durationSeconds > 0) {
        if (!span.last)
            passSeconds = std::min(passSeconds, durationSeconds);
        position = durationSeconds * span.from + (span.to - span.from) * passSeconds;
    } else {
        // Without a length there is nothing to share out: earlier passes
        // stay at the start and the last one reports as a single pass would.
        position = span.last ? passSeconds : 0;
    }
    return int32_t(std::clamp(std::floor(position), 0.0, double(std::numeric_limits<int32_t>::max())));
}

}  // namespace brantixenc
