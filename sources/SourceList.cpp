#include "sources/SourceList.h"

#include <utility>

namespace quelvo {

namespace {

// Tables only grow: an entry past the rows keeps what it held, as the
// staging slot must.
template <typename T>
void keepSize(std::vector<T>& table, size_t size)
{
    if (table.size() < size)
        table.resize(size);
}

}  // namespace

void SourceList::fitTables()
{
    const size_t size = static_cast<size_t>(count) + 1;
    keepSize(durationSeconds, size);
    keepSize(frameWidth, size);
    keepSize(frameHeight, size);
    keepSize(frameRate, size);
    keepSize(path, size);
    keepSize(subfolder, size);
}

bool SourceList::appendRow(const std::string& filePath, const std::string& rowSubfolder)
{
    if (count < 0)
        return false;
    fitTables();
    totalDuration += durationSeconds[count];
    path[count] = filePath;
    subfolder[count] = rowSubfolder;
    ++count;
    fitTables();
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
        subfolder[i] = std::move(subfolder[i + 1]);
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
    std::swap(subfolder[a], subfolder[b]);
    return true;
}

std::optional<double> ProbeReportValue(uint32_t code, int32_t value)
{
    if (code < 1 || code > 4)
        return std::nullopt;
    if (code == 4 && value < 0)
        return static_cast<double>(INT32_MAX);
    if (value <= 0)
        return std::nullopt;
    return static_cast<double>(value);
}

void StoreProbeValue(SourceList& list, uint32_t code, double value)
{
    const int32_t slot = list.count;
    if (slot < 0)
        return;
    list.fitTables();
    switch (code) {
    case 1: list.durationSeconds[slot] = value; break;
    case 2: list.frameWidth[slot] = static_cast<int32_t>(value); break;
    case 3: list.frameHeight[slot] = static_cast<int32_t>(value); break;
    case 4: list.frameRate[slot] = value * 0.0000001; break;
    default: break;
    }
}

void ProbeRecord::take(uint32_t code, int32_t value)
{
    if (code < 1 || code > 4)
        return;
    if (const std::optional<double> v = ProbeReportValue(code, value))
        values[code - 1] = *v;
    else
        failed = true;
}

void ProbeRecord::storeInto(SourceList& list) const
{
    for (uint32_t code = 1; code <= 4; ++code)
        if (values[code - 1])
            StoreProbeValue(list, code, *values[code - 1]);
}

}  // namespace quelvo
