#include "encoding/ParallelBatch.h"

#include <algorithm>
#include <limits>

namespace quelvo {

ParallelBatch::ParallelBatch(std::vector<Row> rows, int simultaneous, RunState& run,
                             double totalDuration, uint64_t memoryBudget)
    : rows_(std::move(rows)),
      state_(rows_.size(), State::Waiting),
      slot_(rows_.size(), -1),
      position_(rows_.size(), 0.0),
      // A slot of its own has taken no position yet; NaN equals none.
      slotLast_(static_cast<size_t>(std::max(1, simultaneous)),
                std::numeric_limits<double>::quiet_NaN()),
      slotBusy_(slotLast_.size(), false),
      run_(run),
      totalDuration_(totalDuration),
      memoryBudget_(memoryBudget)
{
    run_.outgrownSeconds = 0;
    run_.shownPermille = 0;
}

int ParallelBatch::startNext()
{
    if (stopped_ || held_ || running_ >= simultaneous() || next_ >= size())
        return -1;
    const uint64_t memory = rows_[static_cast<size_t>(next_)].memory;
    if (running_ > 0 && memoryBudget_ > 0 && runningMemory_ + memory > memoryBudget_)
        return -1;
    const int row = next_++;
    runningMemory_ += memory;
    const auto free = std::find(slotBusy_.begin(), slotBusy_.end(), false);
    const int slot = static_cast<int>(free - slotBusy_.begin());
    slotBusy_[static_cast<size_t>(slot)] = true;
    slot_[static_cast<size_t>(row)] = slot;
    state_[static_cast<size_t>(row)] = State::Running;
    position_[static_cast<size_t>(row)] = 0.0;
    // The slot's last position was the row before's: a short clip reports
    // only 0, as that row may have, and must not be taken for a repeat.
    lastOf(slot) = std::numeric_limits<double>::quiet_NaN();
    ++running_;
    run_.currentIndex = row;
    return row;
}

void ParallelBatch::skipNext()
{
    if (next_ < size())
        state_[static_cast<size_t>(next_++)] = State::Skipped;
}

int ParallelBatch::slotOf(int row) const
{
    if (row < 0 || row >= size() || state_[static_cast<size_t>(row)] != State::Running)
        return -1;
    return slot_[static_cast<size_t>(row)];
}

ProgressStep ParallelBatch::report(int row, double position, uint32_t tick)
{
    const int slot = slotOf(row);
    if (slot < 0)
        return {};
    double& last = lastOf(slot);
    if (position == last)
        return {};
    last = position;
    position_[static_cast<size_t>(row)] = position;
    return progress(tick);
}

double& ParallelBatch::lastOf(int slot)
{
    return slot == 0 ? run_.lastPosition : slotLast_[static_cast<size_t>(slot)];
}

ProgressStep ParallelBatch::progress(uint32_t tick)
{
    // With one slot this is position + the finished durations. A row whose
    // positions pass its probed duration is as long as they say.
    double done = run_.doneSeconds;
    double outgrown = run_.outgrownSeconds;
    for (int r = 0; r < size(); ++r)
        if (state_[static_cast<size_t>(r)] == State::Running) {
            done += position_[static_cast<size_t>(r)];
            outgrown += std::max(0.0, position_[static_cast<size_t>(r)] - rows_[static_cast<size_t>(r)].duration);
        }
    // Unsigned arithmetic keeps the difference right across a clock wrap.
    const ProgressStep step =
        ShareProgress(done, totalDuration_ > 0 ? totalDuration_ + outgrown : totalDuration_, tick - run_.startTick,
                      run_.shownPermille);
    if (step.taken)
        run_.shownPermille = step.permille;
    return step;
}

void ParallelBatch::finish(int row, Outcome outcome)
{
    const int slot = slotOf(row);
    if (slot < 0)
        return;
    slotBusy_[static_cast<size_t>(slot)] = false;
    --running_;
    runningMemory_ -= rows_[static_cast<size_t>(row)].memory;
    State& state = state_[static_cast<size_t>(row)];
    if (outcome == Outcome::Succeeded)
        state = State::Succeeded;
    else if (outcome == Outcome::Stopped || stopped_)
        state = State::Stopped;
    else
        state = State::Failed;
    const double duration = rows_[static_cast<size_t>(row)].duration;
    const double outgrown = std::max(0.0, position_[static_cast<size_t>(row)] - duration);
    run_.doneSeconds += duration + outgrown;
    run_.outgrownSeconds += outgrown;
}

bool ParallelBatch::over() const
{
    return running_ == 0 && (stopped_ || next_ >= size());
}

std::vector<int> ParallelBatch::failedRows() const
{
    std::vector<int> rows;
    for (int r = 0; r < size(); ++r)
        if (state_[static_cast<size_t>(r)] == State::Failed)
            rows.push_back(r);
    return rows;
}

std::vector<std::string> ParallelBatch::unfinishedOutputs() const
{
    std::vector<std::string> outputs;
    for (int r = 0; r < size(); ++r) {
        const State s = state_[static_cast<size_t>(r)];
        if ((s == State::Running || s == State::Stopped) && !rows_[static_cast<size_t>(r)].output.empty())
            outputs.push_back(rows_[static_cast<size_t>(r)].output);
    }
    return outputs;
}

}  // namespace quelvo
