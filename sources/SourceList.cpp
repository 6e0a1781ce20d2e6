#include "sources/SourceList.h"

#include <utility>

namespace quelvo {

bool SourceList::appendRow(const std::string& filePath)
{
    if (count < 0 || count >= kSourceCapacity)
        return false;
    totalDuration += durationSeconds[count];
    path[count] = filePath;
    ++count;
    return true;
}

bool SourceList::removeRow(int32_t s)
{
    if (s < 0 || s >= count)
        return false;
    totalDuration -= durationSeconds[s];
    for (int32_t i = s; i + 1 < count; ++i) {
        durationSeconds[i] = durationSeconds[i + 1];
        frameWidth[i] = frameWidth[i + 1];
        frameHeight[i] = frameHeight[i + 1];
        frameRate[i] = frameRate[i + 1];
        path[i] = std::move(path[i + 1]);
    }
    --count;
    // The vacated entry becomes the staging slot and keeps its values, as a
    // removed row's values stay behind in the tables.
    return true;
}

bool SourceList::swapRows(int32_t a, int32_t b)
{
    if (a < 0 || b < 0 || a >= count || b >= count)
        return false;
    std::swap(durationSeconds[a], durationSeconds[b]);
    std::swap(frameWidth[a], frameWidth[b]);
    std::swap(frameHeight[a], frameHeight[b]);
    std::swap(frameRate[a], frameRate[b]);
    std::swap(path[a], path[b]);
    return true;
}

void ProbeRecord::take(uint32_t code, int32_t value)
{
    if (code < 1 || code > 4)
        return;
    if (code == 4 && value < 0) {
        value = INT32_MAX;
    } else if (value <= 0) {
        failed = true;
        return;
    }
    const double v = static_cast<double>(value);
    switch (code) {
    case 1: duration = v; break;
    case 2: width = static_cast<int32_t>(v); break;
    case 3: height = static_cast<int32_t>(v); break;
    case 4: frameRate = v * 0.0000001; break;
    default: break;
    }
}

void ProbeRecord::storeInto(SourceList& list) const
{
    const int32_t slot = list.count;
    if (slot < 0 || slot >= kSourceCapacity)
        return;
    if (duration)
        list.durationSeconds[slot] = *duration;
    if (width)
        list.frameWidth[slot] = *width;
    if (height)
        list.frameHeight[slot] = *height;
    if (frameRate)
        list.frameRate[slot] = *frameRate;
}

}  // namespace quelvo
