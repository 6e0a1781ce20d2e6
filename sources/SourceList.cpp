#include "sources/SourceList.h"

#include <algorithm>
#include <utility>

namespace quelvo {

void SourceList::fit()
{
    // Entries only grow: one past the rows keeps what it held, as the
    // staging slot must.
    if (entries_.size() < static_cast<size_t>(count) + 1)
        entries_.resize(static_cast<size_t>(count) + 1);
}

SourceRow& SourceList::row(int32_t i)
{
    if (i >= count)
        fit();
    return entries_[static_cast<size_t>(i)];
}

const SourceRow& SourceList::row(int32_t i) const
{
    static const SourceRow kNever;
    return static_cast<size_t>(i) < entries_.size() ? entries_[static_cast<size_t>(i)] : kNever;
}

bool SourceList::appendRow(const std::string& filePath, const std::string& rowSubfolder)
{
    if (count < 0)
        return false;
    SourceRow& slot = staging();
    totalDuration += slot.durationSeconds;
    slot.path = filePath;
    slot.subfolder = rowSubfolder;
    ++count;
    fit();
    return true;
}

bool SourceList::removeRow(int32_t s)
{
    if (s < 0 || s >= count)
        return false;
    totalDuration -= entries_[static_cast<size_t>(s)].durationSeconds;
    // The last row's entry becomes the staging slot and keeps its values,
    // as a removed row's values stay behind.
    SourceRow last = entries_[static_cast<size_t>(count - 1)];
    std::move(entries_.begin() + s + 1, entries_.begin() + count, entries_.begin() + s);
    entries_[static_cast<size_t>(count - 1)] = std::move(last);
    --count;
    return true;
}

bool SourceList::swapRows(int32_t a, int32_t b)
{
    if (a < 0 || b < 0 || a >= count || b >= count)
        return false;
    std::swap(entries_[static_cast<size_t>(a)], entries_[static_cast<size_t>(b)]);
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
    if (list.count < 0)
        return;
    SourceRow& slot = list.staging();
    switch (code) {
    case 1: slot.durationSeconds = value; break;
    case 2: slot.frameWidth = static_cast<int32_t>(value); break;
    case 3: slot.frameHeight = static_cast<int32_t>(value); break;
    case 4: slot.frameRate = value * 0.0000001; break;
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
