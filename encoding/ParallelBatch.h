#pragma once
// The bookkeeping of a batch that up to N encoder runs work through side by
// side: which row starts next, the share done and its estimate, which rows
// failed, and which outputs a stop leaves unfinished. No windows and no
// processes: the conversion run and the add drive it.

#include <cstdint>
#include <string>
#include <vector>

#include "encoding/Progress.h"
#include "encoding/RunState.h"

namespace quelvo {

class ParallelBatch {
public:
    struct Row {
        double duration = 0.0;
        std::string output;  // decided before the batch starts; empty: none could be made
        uint64_t memory = 0;  // bytes its run takes at its peak
    };
    enum class Outcome { Succeeded, Failed, Stopped };

    // simultaneous below 1 counts as 1. run carries the start tick, the
    // last position taken and the finished durations across calls, as the
    // one-at-a-time batch keeps them; totalDuration is the 100 % mark.
    // memoryBudget: what the running rows' memory may add up to (0: no
    // limit); a row that would go beyond it waits for runs to end, but one
    // row always runs.
    ParallelBatch(std::vector<Row> rows, int simultaneous, RunState& run, double totalDuration,
                  uint64_t memoryBudget = 0);

    // The next row to start, in list order, or -1 when every slot is busy,
    // the memory would not hold it beside the running ones, no row is left,
    // a stop is being decided (held) or the batch stopped.
    int startNext();
    // The row startNext would give if a slot were free, or -1.
    int waitingRow() const { return next_ < size() ? next_ : -1; }
    // Passes over the waiting row without a run (it will not be worked on).
    void skipNext();
    // The slot (0 .. simultaneous - 1) a running row occupies, or -1.
    int slotOf(int row) const;

    // A position report of a running row at clock value tick. The share is
    // (durations of the finished rows + positions of the running rows) /
    // total; a position equal to the last one taken in the same slot (the
    // one-at-a-time rule, slot 0 keeping run.lastPosition) changes nothing,
    // but a row's first report is always taken.
    ProgressStep report(int row, double position, uint32_t tick);
    // The share done at clock value tick as report() counts it, a finished
    // row whole: what the window shows when a row ends or while no report
    // comes.
    ProgressStep progress(uint32_t tick);

    // A run has ended. After stop() a run that did not succeed counts as
    // stopped, not failed.
    void finish(int row, Outcome outcome);

    // While held (the user is being asked whether to stop) no row starts.
    void setHeld(bool held) { held_ = held; }
    bool held() const { return held_; }
    // No row starts any more; the running ones are being stopped.
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    int running() const { return running_; }
    int simultaneous() const { return static_cast<int>(slotLast_.size()); }
    // Nothing runs and nothing will start.
    bool over() const;

    // Rows whose run failed (or that had no output name), in list order.
    std::vector<int> failedRows() const;
    // Outputs of rows started but neither finished nor failed: what a stop
    // deletes. Finished outputs are never among them.
    std::vector<std::string> unfinishedOutputs() const;

    const Row& row(int index) const { return rows_[static_cast<size_t>(index)]; }
    int size() const { return static_cast<int>(rows_.size()); }

private:
    enum class State { Waiting, Running, Succeeded, Failed, Stopped, Skipped };

    double& lastOf(int slot);

    std::vector<Row> rows_;
    std::vector<State> state_;
    std::vector<int> slot_;          // per row, while running
    std::vector<double> position_;   // per row, last position taken
    std::vector<double> slotLast_;   // per slot; slot 0 uses run.lastPosition
    std::vector<bool> slotBusy_;
    RunState& run_;
    double totalDuration_;
    uint64_t memoryBudget_;
    uint64_t runningMemory_ = 0;
    int next_ = 0;
    int running_ = 0;
    bool held_ = false;
    bool stopped_ = false;
};

}  // namespace quelvo
