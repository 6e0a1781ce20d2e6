/*
 * Runs one ffmpeg pass and turns its progress into position reports on the report channel. A
 * single poll loop watches four descriptors: the progress pipe, the stderr pipe, the report
 * channel and the signal fd. Positions are mapped through the pass's span and never fall below
 * lastSent_, so the bar only moves forward across passes. A pass ends early on a stop answer, a
 * signal, a closed channel or an output over its byte cap. Once both pipes close, the child's exit
 * status becomes an exit code, with a reason taken from the tail of stderr.
 */
#include "encoder/run/FfmpegPass.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "protocol/ExitCodes.h"
#include "encoder/run/FfmpegErrors.h"
#include "encoder/run/FfmpegProcess.h"
#include "encoder/run/ProgressParser.h"

namespace brantixenc {

namespace {

using Clock = std::chrono::steady_clock;

// ffmpeg's last lines on stderr, for the one-line reason.
class ErrorTail {
public:
    // Splits the incoming bytes into lines, keeping the unfinished line in partial_ until its
    // newline arrives. Blank lines are dropped. A line that matches a write-failure sign is
    // remembered even after it scrolls out of lines_.
    void append(const char* data, size_t size)
    {
        partial_.append(data, size);
        size_t nl;
        while ((nl = partial_.find('\n')) != std::string::npos) {
            std::string line = partial_.substr(0, nl);
            partial_.erase(0, nl + 1);
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                // Only the last 32 non-blank lines are kept; the oldest is dropped first.
                if (lines_.size() == 32)
                    lines_.erase(lines_.begin());
                lines_.push_back(line);
                if (isWriteFailure(line))
                    writeFailure_ = line;
            }
        }
        // A very long line without a newline keeps only its last 4096 bytes, so memory stays
        // bounded.
        if (partial_.size() > 4096)
            partial_.erase(0, partial_.size() - 4096);
    }
    // ffmpeg can end with status 0 after a failed write of the file's end
    // ("Error writing trailer ...: No space left on device").
    const std::string& writeFailure() const { return writeFailure_; }
    static bool isWriteFailure(const std::string& line)
    {
        static const char* const kSigns[] = {"Error writing trailer", "No space left on device",
                                             "Disk quota exceeded", "File too large",
                                             "Error closing file", "Input/output error"};
        for (const char* sign : kSigns)
            if (line.find(sign) != std::string::npos)
                return true;
        return false;
    }
    // Includes the unfinished last line, because a failing ffmpeg may end without a newline.
    std::string last() const
    {
        std::vector<std::string> lines = lines_;
        if (partial_.find_first_not_of(" \t\r") != std::string::npos)
            lines.push_back(partial_);
        return failureReason(lines);
    }

private:
    std::string partial_;
    std::vector<std::string> lines_;
    std::string writeFailure_;
};

// How long a report may wait for its answer before the encoding pauses.
constexpr int kAnswerGraceMs = 10;

std::string describeStatus(int status)
{
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return "ended abnormally";
}

// A measuring pass's results are a few kilobytes; more is not kept.
constexpr size_t kLogLimit = 1 << 20;

}  // namespace

int exitWithReason(int code, const std::string& text)
{
    std::fprintf(stderr, "Brantixenc: %s\n", text.c_str());
    return code;
}

int channelExit(ReportChannel::Outcome outcome)
{
    if (outcome == ReportChannel::Outcome::Signalled)
        return exitWithReason(kExitTerminated, "terminated by a signal");
    return exitWithReason(kExitReportChannelLost, "the program closed the report channel");
}

namespace {

// Once a twentieth of the file (at least 1 s) is written, an output heading
// for more than half again the limit will not come under it: its encode is
// ended there instead of at the limit, which a slow encoder takes long to
// reach. The margin leaves room for a start heavier than the rest (the first
// key frame).
bool clearlyOver(const ProgressUpdate& update, double durationSeconds, int64_t limitBytes)
{
    const double written = update.outTimeUs / 1e6;
    // Example: with a limit of 40 MB and a duration of 100 s, 7 MB written by 10 s projects to 70
    // MB. That is above 1.5 × 40 = 60, so the encode is ended there. Before 5 s of output (and
    // never under 1 s), or with an unknown duration, it is never ended early.
    if (!(durationSeconds > 0) || written < std::max(1.0, durationSeconds / 20))
        return false;
    return double(update.totalBytes) * durationSeconds / written > 1.5 * double(limitBytes);
}

}  // namespace

int FfmpegPass::finish()
{
    // The position at the very end of the whole share. It is sent only when it is ahead of what
    // was last reported, so a run that already reported its end does not send it twice.
    const int32_t end = spanPosition(shared(PassSpan{0, 1, false}), durationSeconds_, durationSeconds_);
    if (end <= lastSent_)
        return kExitOk;
    lastSent_ = end;
    auto answer = channel_.send(quelvo::kReportPosition, end, signalFd_);
    if (answer.outcome != ReportChannel::Outcome::Answered)
        return channelExit(answer.outcome);
    if (answer.result == quelvo::kResultStop)
        return exitWithReason(kExitStopped, "stopped at the program's request");
    return kExitOk;
}

int FfmpegPass::run(const std::vector<std::string>& args, const PassSpan& span, std::string* log)
{
    return runPass(args, shared(span), log, 0, nullptr);
}

int FfmpegPass::runUpTo(const std::vector<std::string>& args, const PassSpan& span, int64_t stopAboveBytes,
                        bool* stopped)
{
    return runPass(args, shared(span), nullptr, stopAboveBytes, stopped);
}

int FfmpegPass::runPass(const std::vector<std::string>& args, const PassSpan& span, std::string* log,
                        int64_t stopAboveBytes, bool* stopped)
{
    if (stopped)
        *stopped = false;
    std::string error;
    FfmpegProcess ffmpeg;
    if (!ffmpeg.start(args, &error))
        return exitWithReason(kExitEncodingFailed, error);

    ProgressParser parser;
    quelvo::LineBuffer progressLines;
    ErrorTail errors;
    // Starts from the last position sent in any pass, clamped at 0.
    int32_t position = std::max(lastSent_, int32_t(0));
    bool sentInPass = false;
    Clock::time_point lastSentAt;

    // The encoding stands still while the program decides on the answer; an
    // answer that comes at once (the usual case) costs the encoding nothing.
    auto report = [&]() -> int {
        bool paused = false;
        // If no answer comes within kAnswerGraceMs, ffmpeg is paused until it does and resumed
        // right after.
        auto answer = channel_.send(quelvo::kReportPosition, position, signalFd_,
                                    [&] { ffmpeg.pause(); paused = true; }, kAnswerGraceMs);
        if (paused)
            ffmpeg.resume();
        lastSent_ = position;
        sentInPass = true;
        lastSentAt = Clock::now();
        if (answer.outcome != ReportChannel::Outcome::Answered)
            return channelExit(answer.outcome);
        if (answer.result == quelvo::kResultStop)
            return exitWithReason(kExitStopped, "stopped at the program's request");
        return kExitOk;
    };

    // Runs until both pipes have closed; the child is reaped only after that.
    while (ffmpeg.progressFd() >= 0 || ffmpeg.errorFd() >= 0) {
        int timeout = -1;
        // Before this pass's first report, poll blocks indefinitely. After it, poll waits only
        // until one second has passed since the last report, so the heartbeat below can fire.
        if (sentInPass && ffmpeg.progressFd() >= 0) {
            auto due = lastSentAt + std::chrono::seconds(1) - Clock::now();
            timeout = int(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(due).count()));
        }
        pollfd fds[4] = {{ffmpeg.progressFd(), POLLIN, 0},
                         {ffmpeg.errorFd(), POLLIN, 0},
                         {channel_.fd(), POLLIN, 0},
                         {signalFd_, POLLIN, 0}};
        if (::poll(fds, 4, timeout) < 0 && errno != EINTR)
            return exitWithReason(kExitEncodingFailed, std::string("poll failed: ") + std::strerror(errno));
        // Checked first, so that a termination signal wins over any pending output.
        if (fds[3].revents & POLLIN)
            return channelExit(ReportChannel::Outcome::Signalled);
        // Readable data on the channel between reports ends the pass only when the channel turns
        // out to be closed.
        if (fds[2].revents && !channel_.stillOpen())
            return channelExit(ReportChannel::Outcome::Closed);
        if (fds[1].revents) {
            char chunk[4096];
            ssize_t n = ::read(ffmpeg.errorFd(), chunk, sizeof chunk);
            if (n > 0) {
                errors.append(chunk, size_t(n));
                if (log && log->size() < kLogLimit)
                    log->append(chunk, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ffmpeg.closeErrors();
            }
        }
        if (fds[0].revents) {
            char chunk[4096];
            ssize_t n = ::read(ffmpeg.progressFd(), chunk, sizeof chunk);
            if (n > 0) {
                progressLines.append({chunk, size_t(n)});
                while (auto line = progressLines.nextLine()) {
                    auto update = parser.feedLine(*line);
                    if (!update)
                        continue;
                    // Checked before the position is reported. The child is killed and the pass
                    // returns success with *stopped set; what to do next is left to the caller.
                    if (stopAboveBytes > 0 && (update->totalBytes > stopAboveBytes ||
                                               clearlyOver(*update, durationSeconds_, stopAboveBytes))) {
                        ffmpeg.kill();
                        if (stopped)
                            *stopped = true;
                        return kExitOk;
                    }
                    // Forward only, also across passes.
                    position = std::max(lastSent_, spanPosition(span, durationSeconds_,
                                                                update->outTimeUs / 1e6));
                    // A report goes out when the position moved, on the pass's first update, or on
                    // the final progress block of the last span.
                    if (position != lastSent_ || !sentInPass || (update->end && span.last))
                        if (int code = report(); code != kExitOk)
                            return code;
                }
            } else if (n == 0 || errno != EINTR) {
                ffmpeg.closeProgress();
            }
        }
        // While progress is open, the same position is sent again once a second, so each report
        // gets a fresh answer, including a stop.
        if (sentInPass && ffmpeg.progressFd() >= 0 &&
            Clock::now() - lastSentAt >= std::chrono::seconds(1))
            if (int code = report(); code != kExitOk)
                return code;
    }

    int status = ffmpeg.wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string why = errors.last();
        return exitWithReason(kExitEncodingFailed,
                              "ffmpeg failed (" + describeStatus(status) + ")" + (why.empty() ? "" : ": " + why));
    }
    // Ends any unterminated last line, so that it is checked for write-failure signs as well.
    errors.append("\n", 1);
    // This check runs even though ffmpeg exited with status 0.
    if (!errors.writeFailure().empty())
        return exitWithReason(kExitCannotWriteOutput, "writing the output failed: " + errors.writeFailure());
    return kExitOk;
}

}  // namespace brantixenc
