#pragma once
// Runs the ffmpeg commands of one conversion, one pass after another, and
// reports their positions to the program as one file's work: forward only,
// with the program's stop answered between any two reports.

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/run/PassProgress.h"
#include "encoder/run/ReportChannel.h"

namespace brantixenc {

class FfmpegPass {
public:
    FfmpegPass(ReportChannel& channel, int signalFd, double durationSeconds)
        : channel_(channel), signalFd_(signalFd), durationSeconds_(durationSeconds) {}

    // Runs args (ffmpeg first, with -progress on FfmpegProcess::kChildProgressFd)
    // to its end. Returns Brantixenc's exit code; on failure a one-line reason
    // is already printed. When log is given it receives everything ffmpeg
    // wrote on stderr (a measuring pass reads its results there).
    int run(const std::vector<std::string>& args, const PassSpan& span, std::string* log = nullptr);
    // The same, but ffmpeg is ended as soon as its output holds more than
    // stopAboveBytes, or is clearly heading for more: an encode whose result
    // would be thrown away does not run on to the end of its proof.
    // Returns kExitOk either way; *stopped says which.
    int runUpTo(const std::vector<std::string>& args, const PassSpan& span, int64_t stopAboveBytes, bool* stopped);
    // The file's work is done: its share reaches the end even where the
    // last pass was given less (a try that needed no correction).
    int finish();
    // Several outputs of one file (each sound track its own): the passes
    // that follow, and their finish, cover only this share of the file's work.
    void setShare(double from, double to)
    {
        shareFrom_ = from;
        shareTo_ = to;
    }

private:
    PassSpan shared(const PassSpan& span) const
    {
        const double width = shareTo_ - shareFrom_;
        return {shareFrom_ + span.from * width, shareFrom_ + span.to * width, span.last && shareTo_ >= 1};
    }

    int runPass(const std::vector<std::string>& args, const PassSpan& span, std::string* log,
                int64_t stopAboveBytes, bool* stopped);

    ReportChannel& channel_;
    int signalFd_;
    double durationSeconds_;
    int32_t lastSent_ = -1;
    double shareFrom_ = 0;
    double shareTo_ = 1;
};

// Prints "Brantixenc: <text>" on stderr and returns code.
int exitWithReason(int code, const std::string& text);
int channelExit(ReportChannel::Outcome outcome);

}  // namespace brantixenc
