#include "encoder/run/EncoderRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol/ExitCodes.h"
#include "encoder/plan/FfmpegCommand.h"
#include "encoder/run/FfmpegPass.h"
#include "encoder/run/FfmpegProcess.h"
#include "encoder/run/FitRun.h"
#include "encoder/plan/Loudness.h"
#include "encoder/probe/ProbeCache.h"
#include "encoder/plan/StreamMaps.h"
#include "protocol/EncoderFiles.h"

namespace brantixenc {

namespace {

int reason(int code, const std::string& text)
{
    return exitWithReason(code, text);
}

// Deletes the unfinished output unless the run completed.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    void release() { path_.clear(); }

private:
    std::string path_;
};

// The written data reached the disk (a full disk can show only here);
// 0 or the errno of the failure.
int flushToDisk(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// A file manager and a photo library sort by the file's time: the output
// keeps the source's, not the time of the conversion.
void keepSourceTime(const std::string& source, const std::string& output)
{
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        return;
    const timespec times[2] = {{0, UTIME_NOW}, st.st_mtim};
    ::utimensat(AT_FDCWD, output.c_str(), times, 0);
}

// A source that blocks on open or read (a FIFO without a writer, a hung
// network or FUSE mount) must not hold off a stop, and nothing is written
// yet that would need cleaning up: while it is probed the termination
// signals take their default action.
SourceInfo probeInterruptibly(const std::string& path)
{
    const sigset_t stop = terminationSignals();
    sigset_t previous;
    ::sigprocmask(SIG_UNBLOCK, &stop, &previous);
    SourceInfo info = probeSourceKept(path);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return info;
}

// Reading only the sound is fast next to the encode: a tenth of the
// file's share.
constexpr double kMeasureShare = 0.1;

// Fills source.loudness for each sound track the encode converts.
int measureLoudness(const EncoderJob& job, SourceInfo& source, const std::vector<TrackInfo>& encoded,
                    FfmpegPass& passes)
{
    std::vector<LoudnessTrack> tracks;
    for (const TrackInfo& t : encoded)
        tracks.push_back(shapedTrack(job, withSoundTrack(source, t), t.stream));
    std::vector<int> reportIndex;
    const auto args = loudnessMeasureArguments(job, tracks, FfmpegProcess::kChildProgressFd, &reportIndex);
    std::string log;
    if (int code = passes.run(args, PassSpan{0, kMeasureShare, false}, &log); code != kExitOk)
        return code;
    const std::map<int, LoudnessMeasure> reports = parseLoudnessReports(log);
    for (size_t k = 0; k < tracks.size(); ++k)
        if (const auto found = reports.find(reportIndex[k]); found != reports.end())
            source.loudness[tracks[k].stream] = found->second;
    return kExitOk;
}

}  // namespace

sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&set, s);
    return set;
}

int runProbe(const EncoderJob& job, ReportChannel& channel, int signalFd)
{
    // One file: its values, or a duration of 0 and the reason as the exit.
    // Several: each file's values after its index; an unreadable one gets a
    // duration of 0, its reason on stderr, and the next file follows.
    const bool several = !job.moreSources.empty();
    const size_t count = 1 + job.moreSources.size();
    for (size_t k = 0; k < count; ++k) {
        const std::string& path = k == 0 ? job.sourcePath : job.moreSources[k - 1];
        if (several) {
            auto answer = channel.send(quelvo::kReportProbeFile, static_cast<int32_t>(k), signalFd);
            if (answer.outcome != ReportChannel::Outcome::Answered)
                return channelExit(answer.outcome);
            if (answer.result == quelvo::kResultStop)
                return reason(kExitStopped, "stopped at the program's request");
        }
        SourceInfo info = probeInterruptibly(path);
        if (!info.readable) {
            auto answer = channel.send(quelvo::kReportDuration, 0, signalFd);
            const int code = reason(kExitCannotReadSource, "cannot read \"" + path + "\": " + info.problem);
            if (!several)
                return code;
            if (answer.outcome != ReportChannel::Outcome::Answered)
                return channelExit(answer.outcome);
            continue;
        }
        ProbeValues v = probeValues(info);
        const quelvo::Report reports[] = {
            {quelvo::kReportDuration, v.durationSeconds},
            {quelvo::kReportWidth, v.width},
            {quelvo::kReportHeight, v.height},
            {quelvo::kReportFrameRate, v.frameRate},
        };
        for (const auto& r : reports) {
            auto answer = channel.send(r.code, r.value, signalFd);
            if (answer.outcome != ReportChannel::Outcome::Answered)
                return channelExit(answer.outcome);
        }
    }
    return kExitOk;
}

int runConversion(const EncoderJob& job, ReportChannel& channel, int signalFd)
{
    SourceInfo source = probeInterruptibly(job.sourcePath);
    if (!source.readable)
        return reason(kExitCannotReadSource, "cannot read \"" + job.sourcePath + "\": " + source.problem);

    // In the output folder, so that the final rename stays on one file
    // system; the program knows the name too and removes it after a kill.
    const std::string temp = quelvo::encoderTemporaryPath(job.outputPath, ::getpid());
    int placeholder = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (placeholder < 0)
        return reason(kExitCannotWriteOutput,
                      "cannot write in the output folder of \"" + job.outputPath + "\": " + std::strerror(errno));
    ::close(placeholder);
    TemporaryFile unfinished(temp);

    std::string error;
    auto command = buildFfmpegCommand(job, source, temp, FfmpegProcess::kChildProgressFd, &error);
    if (!command)
        return reason(kExitBadArguments, error);
    // Named before the work starts, so that a stopped batch names them too.
    for (const LeftOut& left : command->leftOut) {
        auto answer = channel.send(quelvo::kReportLeftOut, quelvo::leftOutValue(left), signalFd);
        if (answer.outcome != ReportChannel::Outcome::Answered)
            return channelExit(answer.outcome);
    }
    FfmpegPass passes(channel, signalFd, source.durationSeconds);
    PassSpan encode;
    if (job.audioFilters.evenLoudness && !command->encodedSound.empty()) {
        if (int code = measureLoudness(job, source, command->encodedSound, passes); code != kExitOk)
            return code;
        command = buildFfmpegCommand(job, source, temp, FfmpegProcess::kChildProgressFd, &error);
        if (!command)
            return reason(kExitBadArguments, error);
        encode.from = kMeasureShare;
    }
    if (const int limitMb = sizeLimitMbOf(job); limitMb > 0) {
        if (int code = runWithinLimit(job, source, command->plan, temp, limitMb, FfmpegProcess::kChildProgressFd,
                                      passes);
            code != kExitOk)
            return code;
    } else if (int code = passes.run(command->args, encode); code != kExitOk) {
        return code;
    }
    struct stat written {};
    if (::stat(temp.c_str(), &written) != 0 || written.st_size == 0)
        return reason(kExitEncodingFailed, "ffmpeg wrote no output");
    if (const int e = flushToDisk(temp); e != 0)
        return reason(kExitCannotWriteOutput, std::string("writing the output failed: ") + std::strerror(e));
    if (::rename(temp.c_str(), job.outputPath.c_str()) != 0)
        return reason(kExitCannotWriteOutput,
                      "cannot move the output to \"" + job.outputPath + "\": " + std::strerror(errno));
    unfinished.release();
    keepSourceTime(job.sourcePath, job.outputPath);
    return kExitOk;
}

}  // namespace brantixenc
