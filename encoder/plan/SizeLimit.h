#pragma once
// Fitting a file in a size limit: the rates that fill the limit, what gives
// way when it is tight (the sound's bitrate first, then the picture's size),
// when nothing sensible fits, and the plans of the passes, made from the
// plan that encodes at the chosen quality.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encoder/plan/EncoderLimits.h"
#include "encoder/plan/FfmpegPlan.h"

namespace brantixenc {

constexpr int64_t kBytesPerMb = 1000000;

// What the limit has to hold.
struct FitRequest {
    int64_t limitBytes = 0;
    double durationSeconds = 0;
    std::vector<int> soundKbps;  // each sound track at the chosen quality
    int width = 0;               // the picture as the chosen settings write it,
    int height = 0;              // turned and with its pixels made square
    double fps = 0;
    int minimumSide = 1;  // the smallest picture side the encoder takes
    // Each sound track's lowest rate (its codec's floor for its channels,
    // and never below what still carries music); empty: the general floor.
    std::vector<int> soundFloorKbps;
    RateRange videoRange;  // what the video encoder takes
    // What no rate makes smaller: attachments, copied streams.
    int64_t fixedBytes = 0;
    std::string fixedWhat;  // what they are, for the reason: "its attachments"
};

struct FitPlan {
    bool fits = false;
    std::string reason;  // why not, when it does not fit
    bool fixedOverLimit = false;  // what no rate makes smaller is too much alone
    // When it does not fit by the arithmetic, the lowest sensible rates
    // are still worth a try (a still picture needs far less than a moving
    // one); 0 when not even that is left.
    int videoKbps = 0;
    std::vector<int> soundKbps;
    // The picture when it has to be made smaller, else 0 x 0.
    int width = 0;
    int height = 0;
};

// Bytes the container adds to the streams' own: headers, the index and the
// per-packet framing.
int64_t containerOverheadBytes(double durationSeconds, double fps, int soundTracks);
// The lowest video rate at which a picture of that size still holds together.
int minimumVideoKbps(int width, int height, double fps);
// The rates that fill the limit (aiming a little below it, so that the
// encoder's drift stays under it and above 90 % of it).
FitPlan planFit(const FitRequest& request);
// What a try came out at: the whole file and, when it could be read back,
// its picture's part. The rest (the sound as the encoder really wrote it,
// silent tracks next to nothing, the container, attachments) is what the
// picture must leave room for.
struct TryResult {
    TryResult(int64_t total, int64_t picture = -1) : bytes(total), pictureBytes(picture) {}
    int64_t bytes = 0;
    int64_t pictureBytes = -1;
};
// The video rate for the next try after a try at plan.videoKbps came out
// as result, aiming at the same point of the limit; always below
// videoKbps when the result was over the limit, and inside the encoder's
// range. 0 when no rate is left.
int correctedVideoKbps(const FitRequest& request, const FitPlan& plan, const TryResult& result);
// The tries of one file at the limit. An encoder's size does not follow its
// rate in proportion (SVT-AV1 on grain gives 54 % of the limit at one rate
// and 137 % at twice it), so once a try has come out on either side, the
// next rate is found between the best try under the limit and the lowest
// over it, on the straight line between them.
class FitSearch {
public:
    struct Try {
        int videoKbps = 0;
        int64_t bytes = 0;
    };
    explicit FitSearch(FitRequest request) : request_(std::move(request)) {}
    // Records a try at plan.videoKbps that came out as result and gives
    // the rate of the next; 0 when no rate is left to try.
    int next(const FitPlan& plan, const TryResult& result);
    // The try that came closest under the limit, if one did.
    const std::optional<Try>& bestUnder() const { return under_; }

private:
    FitRequest request_;
    std::optional<Try> under_;
    std::optional<Try> over_;
};
// Whether a result is what the limit promises: at most the limit, at least
// 90 % of it.
bool withinBand(int64_t limitBytes, int64_t bytes);

// What a plan that encodes everything has to fit: its rates, and the
// picture as it is written (turned, its pixels made square).
FitRequest fitRequest(const FfmpegPlan& plan, int64_t limitBytes, const SourceInfo& source);

// The sound bitrates a plan gives its converted tracks, in kbit/s, in order.
std::vector<int> soundBitrates(const FfmpegPlan& plan);

// The sound alone (M4A, MP3, Opus): the one track's rate that fills the
// limit, inside what its encoder takes and below the rate it was asked for;
// 0 when the length is not known or not even the encoder's floor fits. LAME takes its standard rates only:
// the highest at or below the aim.
int soundOnlyFitKbps(const SoundTrackPlan& track, int64_t limitBytes, double durationSeconds);
// The next try's rate after one at kbps came out at bytes; below kbps when
// it was over the limit. 0 when no rate is left.
int soundOnlyCorrectedKbps(const SoundTrackPlan& track, int kbps, int64_t bytes, int64_t limitBytes);
// The plan with its sound at kbps, an average rate in place of a quality
// scale (LAME's VBR levels cannot be aimed at a size).
FfmpegPlan soundOnlyRatePlan(FfmpegPlan plan, int kbps);

enum class Pass { Only, First, Second };
// Whether the encoder keeps statistics from a first pass for the second.
bool twoPassCodec(const std::string& codec);
// The plan at the quality preset, stopped once its output passes limitBytes.
FfmpegPlan presetPlan(FfmpegPlan plan, int64_t limitBytes);
// One pass at the fit's rates: the constant quality replaced by the video
// rate, the sound rates and picture size of the fit, the pass and its
// statistics at statsPrefix; a first pass writes no file and no sound.
FfmpegPlan passPlan(FfmpegPlan plan, const FitPlan& fit, Pass pass, const std::string& statsPrefix);

}  // namespace brantixenc
