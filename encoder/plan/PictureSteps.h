#pragma once
// What a source's picture needs on its way to the output, as rows of small
// steps decided from the probed video stream and the output format. Each
// step adds ffmpeg filters or output options and says what picture it hands
// on; a source that needs none of them gets nothing added.

#include <string>
#include <vector>

#include "encoder/job/EncoderJob.h"
#include "encoder/probe/SourceInfo.h"

namespace brantixenc {

// The picture at one point of the filter chain: its size and the aspect it
// is shown at.
struct PictureShape {
    int width = 0;
    int height = 0;
    double displayAspect = 1;
};

// What the steps before the job's own scale and expand add.
struct PicturePlan {
    std::vector<std::string> filters;
    bool bt709Tags = false;                    // the output is marked BT.709
    PictureShape shape;                        // what the job's filters start from
};

// In the order they run. The turn and the flip are ffmpeg's own (it turns
// every picture by its display matrix before the chain and writes no flag
// to the output); the step only follows them in the arithmetic.
enum class PictureStep { Deinterlace, ToneMap, Turn, Square };

// What a step is decided from: the job, ffmpeg's container name and the
// scaler's name for -sws.
struct PictureOutput {
    const EncoderJob& job;
    std::string format;
    std::string scaler;
};

bool interlacedSource(const SourceInfo& source);
bool hdrSource(const SourceInfo& source);
// The disc formats and MPEG-2 keep their fields; everything else is shown
// progressive.
bool progressiveOutput(const EncoderJob& job, const std::string& format);

bool pictureStepNeeded(PictureStep step, const SourceInfo& source, const PictureOutput& output);
// Only the named step, applied to the plan as it stands.
void applyPictureStep(PictureStep step, const SourceInfo& source, const PictureOutput& output, PicturePlan& plan);
// Every step the source needs, in order.
PicturePlan planPicture(const SourceInfo& source, const PictureOutput& output);

// The crop that brings a picture with an odd side to the even size that
// 4:2:0 encoders need (one column or row less), or "" when both are even.
// The shape keeps its pixel aspect.
std::string evenSizeFilter(PictureShape& shape);

}  // namespace brantixenc
