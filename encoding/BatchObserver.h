#pragma once
// What the desktop around the program learns of a batch: that it started,
// how far it is (at most a few times a second) and how it ended. The
// conversion run calls an observer; the desktop's services are behind one
// (platform/DesktopSession), and a run without one converts as before. No
// windows and no bus here.

#include <cstdint>
#include <string>

namespace quelvo {

class ParallelBatch;

enum class BatchEnding {
    Accomplished,  // every file converted
    WithFailures,  // the batch went through; some files failed
    Stopped,       // stopped with Cancel
    Exiting,       // stopped because the program is closing
};

struct BatchSummary {
    BatchEnding ending = BatchEnding::Accomplished;
    int files = 0;      // rows in the batch
    int converted = 0;  // rows whose output is complete
    int failed = 0;     // rows that failed (or had no output name)
    uint32_t elapsedMs = 0;
};

enum class PowerAction { Suspend, PowerOff };

class BatchObserver {
public:
    virtual ~BatchObserver() = default;
    // The first file is about to start; files rows in the batch.
    virtual void batchStarted(int files) = 0;
    // share of the batch done (0..1, never less than before in this batch)
    // and the files not finished yet.
    virtual void batchProgress(double share, int filesLeft) = 0;
    // Called once per started batch, before any message box of its end.
    virtual void batchEnded(const BatchSummary& summary) = 0;
    // Asks the system to suspend or power off; empty when it took the
    // request, else why not.
    virtual std::string requestPowerAction(PowerAction) { return "no desktop session is known"; }
};

// The one line a notification says: "12 files converted in 00:41:07",
// "10 files converted, 2 failed, in 00:41:07", "3 files failed in 00:00:05",
// "Stopped: 3 of 12 files converted in 00:10:02". Empty for Exiting.
std::string BatchSummaryText(const BatchSummary& summary);

// The rows of a batch by what became of them, from its public state.
struct BatchCounts {
    int files = 0;
    int converted = 0;
    int failed = 0;
    int left = 0;  // not finished yet (waiting or running)
};
BatchCounts CountBatch(const ParallelBatch& batch);
// Only the files left, without the lists CountBatch builds (it is asked at
// every report).
int FilesLeft(const ParallelBatch& batch);

// Lets progress through at most once per interval and never backwards: the
// first value of a batch goes through at once, later ones when interval
// milliseconds have passed since the last one passed (a changed count of
// files left included), so that a batch whose encoder reports every few
// milliseconds sends a handful of signals a second, not hundreds.
class ProgressThrottle {
public:
    static constexpr uint32_t kDefaultIntervalMs = 250;

    explicit ProgressThrottle(uint32_t intervalMs = kDefaultIntervalMs) : intervalMs_(intervalMs) {}

    void reset();
    // Whether (share, filesLeft) at clock value tick is to be published;
    // *share is raised to the highest share published so far.
    bool take(double* share, int filesLeft, uint32_t tick);

private:
    uint32_t intervalMs_;
    bool any_ = false;
    uint32_t lastTick_ = 0;
    double lastShare_ = 0.0;
    int lastLeft_ = -1;
};

}  // namespace quelvo
