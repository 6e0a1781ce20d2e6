/*
 * Turns a probe's raw facts into what is reported and played: displaySize squares the pixels and
 * then applies the rotation, probeValues builds the four reported numbers from that size, and
 * playedSoundTrack takes the first decodable track in inPlayerOrder's order.
 */
#include "encoder/probe/SourceInfo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brantixenc {

DisplaySize displaySize(const SourceInfo& info)
{
    int width = info.width;
    if (info.sarNum > 0 && info.sarDen > 0 && info.sarNum != info.sarDen) {
        const double scaled = double(info.width) * info.sarNum / info.sarDen;
        // Rounds to an even width: 720 wide at 32/27 gives 853.33, then 426.67 halved, 427, so
        // 854.
        width = int(std::clamp(2 * std::round(scaled / 2), 2.0, 65534.0));
    }
    if (info.rotation == 90 || info.rotation == 270)
        return {info.height, width};
    return {width, info.height};
}

ProbeValues probeValues(const SourceInfo& info)
{
    ProbeValues v;
    if (!info.readable)
        return v;
    constexpr double kInt32Max = std::numeric_limits<int32_t>::max();
    // An unknown duration (below 0) counts as one second.
    double seconds = info.durationSeconds < 0 ? 1 : std::round(info.durationSeconds);
    v.durationSeconds = int32_t(std::clamp(seconds, 1.0, kInt32Max));
    const DisplaySize shown = displaySize(info);
    v.width = shown.width;
    v.height = shown.height;
    if (info.rateNum > 0 && info.rateDen > 0) {
        // 30000/1001 gives 299700299.7, rounded to 299700300.
        double scaled = std::round(double(info.rateNum) * 1e7 / info.rateDen);
        v.frameRate = int32_t(std::clamp(scaled, 1.0, kInt32Max));
    }
    return v;
}

std::vector<TrackInfo> inPlayerOrder(const std::vector<TrackInfo>& soundTracks)
{
    std::vector<TrackInfo> order = soundTracks;
    // stable_partition keeps the file's order within both groups.
    std::stable_partition(order.begin(), order.end(), [](const TrackInfo& t) { return t.flags & kTrackDefault; });
    return order;
}

int playedSoundTrack(const std::vector<TrackInfo>& soundTracks)
{
    for (const TrackInfo& t : inPlayerOrder(soundTracks))
        if (t.decodable)
            return t.stream;
    return -1;
}

}  // namespace brantixenc
