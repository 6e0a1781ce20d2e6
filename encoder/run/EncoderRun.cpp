#include "encoder/run/EncoderRun.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "encoder/plan/FfmpegArguments.h"
#include "encoder/plan/FfmpegCommand.h"
#include "encoder/plan/Loudness.h"
#include "encoder/plan/StreamMaps.h"
#include "encoder/probe/ProbeCache.h"
#include "encoder/probe/SourceProbe.h"
#include "encoder/run/FfmpegPass.h"
#include "encoder/run/FfmpegProcess.h"
#include "encoder/run/FitRun.h"
#include "encoder/run/PrivateFolder.h"
#include "encoding/OutputPaths.h"
#include "protocol/EncoderFiles.h"
#include "protocol/ExitCodes.h"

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
// file's share, the first measure half of it and each trial half of what is
// left, so that the bar never goes back however many trials it takes.
constexpr double kMeasureShare = 0.1;
// A level found in fewer trials is the rule; a clip whose one loud moment
// holds its whole level climbs in a few more.
constexpr int kMostTrials = 8;

// The length the conversion reads; below 0 when not known.
double convertedSeconds(const EncoderJob& job, const SourceInfo& source)
{
    const double seconds = source.durationSeconds;
    const std::optional<double> end = endSecondsOf(job);
    return end && (seconds < 0 || *end < seconds) ? *end : seconds;
}

// Fills source.loudness and source.levels for each sound track the encode
// converts: measures the tracks, then tries each level through the track's
// encoder into temp and measures what it decodes to, until every track is on
// the level. Tracks too short to measure are added to notLevelled.
int measureLoudness(const EncoderJob& job, SourceInfo& source, const std::vector<TrackInfo>& encoded,
                    const std::string& temp, FfmpegPass& passes, std::vector<LeftOut>& notLevelled)
{
    std::vector<LoudnessTrack> tracks;
    for (const TrackInfo& t : encoded)
        tracks.push_back(shapedTrack(job, withSoundTrack(source, t), t.stream));
    std::vector<int> reportIndex;
    const auto args = loudnessMeasureArguments(job, tracks, FfmpegProcess::kChildProgressFd, &reportIndex);
    std::string log;
    double at = kMeasureShare / 2;
    if (int code = passes.run(args, PassSpan{0, at, false}, &log); code != kExitOk)
        return code;
    const std::map<int, LoudnessMeasure> reports = parseLoudnessReports(log);
    const double seconds = convertedSeconds(job, source);
    const double target = *job.audioFilters.evenLoudness;

    // Each track's level to try next, and the best one tried.
    struct Search {
        const TrackInfo* track;
        SoundLevel next;
        std::optional<SoundLevel> best;
        double bestMiss = 0;
    };
    std::vector<Search> searching;
    for (size_t k = 0; k < tracks.size(); ++k) {
        const auto found = reports.find(reportIndex[k]);
        if (found == reports.end())
            continue;
        source.loudness[tracks[k].stream] = found->second;
        if (tooShortToMeasure(found->second, seconds))
            notLevelled.push_back({LeftOutKind::NotLevelled, tracks[k].stream});
        if (const std::optional<SoundLevel> level = firstLevel(found->second, target)) {
            // Kept should no trial read back.
            source.levels[tracks[k].stream] = *level;
            searching.push_back({&encoded[k], *level, std::nullopt, 0});
        }
    }

    for (int trial = 0; trial < kMostTrials && !searching.empty(); ++trial) {
        std::vector<TrialTrack> trials;
        std::vector<LoudnessTrack> heardTracks;
        for (size_t k = 0; k < searching.size(); ++k) {
            const TrackInfo& t = *searching[k].track;
            trials.push_back(trialTrack(job, withSoundTrack(source, t), t.stream, searching[k].next));
            heardTracks.push_back({int(k), {}});
        }
        const double step = (kMeasureShare - at) / 2;
        if (int code = passes.run(loudnessTrialArguments(job, trials, temp, FfmpegProcess::kChildProgressFd),
                                  PassSpan{at, at + step / 2, false});
            code != kExitOk)
            return code;
        log.clear();
        if (int code = passes.run(loudnessMeasureArguments(temp, std::nullopt, heardTracks,
                                                           FfmpegProcess::kChildProgressFd, &reportIndex),
                                  PassSpan{at + step / 2, at + step, false}, &log);
            code != kExitOk)
            return code;
        at += step;
        const std::map<int, LoudnessMeasure> heard = parseLoudnessReports(log);
        std::vector<Search> still;
        for (size_t k = 0; k < searching.size(); ++k) {
            Search& s = searching[k];
            const int stream = s.track->stream;
            const auto found = heard.find(reportIndex[k]);
            if (found == heard.end())
                continue;
            // The best is the one nearest the level among those under the
            // ceiling, else the one with the lowest peaks.
            const LoudnessMeasure& h = found->second;
            const double miss = h.truePeak <= kPeakCeiling ? std::fabs(h.integrated - target) : 100 + h.truePeak;
            if (!s.best || miss < s.bestMiss) {
                s.best = s.next;
                s.bestMiss = miss;
                source.levels[stream] = s.next;
            }
            if (const std::optional<SoundLevel> next = nextLevel(s.next, source.loudness[stream], h, target)) {
                s.next = *next;
                still.push_back(s);
            }
        }
        searching = std::move(still);
    }
    return kExitOk;
}

void writeAttachedPictures(const std::string& source, const PrivateFolder& folder, FfmpegCommand& command)
{
    std::vector<FfmpegPlan::AttachedFile>& files = command.plan.attachFiles;
    for (size_t i = 0; i < files.size(); ++i) {
        FfmpegPlan::AttachedFile& f = files[i];
        const std::string to = folder.path() + "/picture-" + std::to_string(i);
        if (folder.made() && saveAttachedPicture(source, f.stream, to, &f.mimeType)) {
            f.path = to;
            if (f.fileName.empty())
                f.fileName = f.mimeType == "image/png" ? "cover.png" : "cover.jpg";
        } else {
            command.leftOut.push_back({LeftOutKind::Cover, f.stream});
        }
    }
}


int sendLeftOut(const LeftOut& left, ReportChannel& channel, int signalFd)
{
    auto answer = channel.send(quelvo::kReportLeftOut, quelvo::leftOutValue(left), signalFd);
    return answer.outcome == ReportChannel::Outcome::Answered ? kExitOk : channelExit(answer.outcome);
}

// Converts source into output through temp: the plan, what it leaves out
// (named when nameLeftOut), even loudness, the size limit, and the rename
// once the whole file is written.
int convertInto(const EncoderJob& job, SourceInfo source, const std::string& temp, const std::string& output,
                ReportChannel& channel, int signalFd, FfmpegPass& passes, bool nameLeftOut)
{
    std::string error;
    auto command = buildFfmpegCommand(job, source, temp, FfmpegProcess::kChildProgressFd, &error);
    if (!command)
        return reason(kExitBadArguments, error);
    // Matroska keeps a cover as an attached file: written out here, in a
    // folder of the run's own; one that cannot be is named instead.
    PrivateFolder pictures;
    writeAttachedPictures(job.sourcePath, pictures, *command);
    // Named before the work starts, so that a stopped batch names them too.
    if (nameLeftOut)
        for (const LeftOut& left : command->leftOut)
            if (int code = sendLeftOut(left, channel, signalFd); code != kExitOk)
                return code;
    PassSpan encode;
    if (job.audioFilters.evenLoudness && !command->encodedSound.empty()) {
        std::vector<LeftOut> notLevelled;
        if (int code = measureLoudness(job, source, command->encodedSound, temp, passes, notLevelled);
            code != kExitOk)
            return code;
        for (const LeftOut& left : notLevelled)
            if (int code = sendLeftOut(left, channel, signalFd); code != kExitOk)
                return code;
        const auto written = command->plan.attachFiles;
        command = buildFfmpegCommand(job, source, temp, FfmpegProcess::kChildProgressFd, &error);
        if (!command)
            return reason(kExitBadArguments, error);
        command->plan.attachFiles = written;
        encode.from = kMeasureShare;
    }
    if (const int limitMb = sizeLimitMbOf(job); limitMb > 0) {
        if (int code = runWithinLimit(job, source, command->plan, temp, limitMb, FfmpegProcess::kChildProgressFd,
                                      passes);
            code != kExitOk)
            return code;
    } else if (int code = passes.run(renderArguments(command->plan), encode); code != kExitOk) {
        return code;
    }
    struct stat written {};
    if (::stat(temp.c_str(), &written) != 0 || written.st_size == 0)
        return reason(kExitEncodingFailed, "ffmpeg wrote no output");
    if (const int e = flushToDisk(temp); e != 0)
        return reason(kExitCannotWriteOutput, std::string("writing the output failed: ") + std::strerror(e));
    if (::rename(temp.c_str(), output.c_str()) != 0)
        return reason(kExitCannotWriteOutput,
                      "cannot move the output to \"" + output + "\": " + std::strerror(errno));
    keepSourceTime(job.sourcePath, output);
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

    if (job.noVideo && source.audioStream < 0)
        return reason(kExitNoSound, kHoldsNoSound);
    FfmpegPass passes(channel, signalFd, source.durationSeconds);
    if (!(job.noVideo && job.everySoundTrack)) {
        const int code = convertInto(job, source, temp, job.outputPath, channel, signalFd, passes, true);
        if (code == kExitOk)
            unfinished.release();
        return code;
    }

    // Each sound track to a file of its own, one after the other, each a
    // share of the file's work; the names follow the batch's output.
    std::vector<TrackInfo> tracks;
    std::vector<int> numbers;  // among the sound tracks, from 1
    for (size_t k = 0; k < source.soundTracks.size(); ++k) {
        const TrackInfo& t = source.soundTracks[k];
        if (t.decodable) {
            tracks.push_back(t);
            numbers.push_back(int(k) + 1);
        } else if (int code = sendLeftOut({LeftOutKind::SoundTrack, t.stream}, channel, signalFd); code != kExitOk) {
            return code;
        }
    }
    quelvo::ProtectedPaths written;
    for (size_t k = 0; k < tracks.size(); ++k) {
        const std::string output =
            quelvo::SoundTrackOutputPath(job.outputPath, job.sourcePath, tracks[k].language, numbers[k], written);
        if (output.empty())
            return reason(kExitCannotWriteOutput, "no name is free for sound track " + std::to_string(numbers[k]) +
                                                      " beside \"" + job.outputPath + "\"");
        SourceInfo one = withSoundTrack(source, tracks[k]);
        one.soundTracks = {tracks[k]};
        passes.setShare(double(k) / double(tracks.size()), double(k + 1) / double(tracks.size()));
        if (int code = convertInto(job, one, temp, output, channel, signalFd, passes, k == 0); code != kExitOk)
            return code;
        written.add(output);
    }
    unfinished.release();
    return kExitOk;
}

}  // namespace brantixenc
