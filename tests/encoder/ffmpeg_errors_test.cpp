// The one line of ffmpeg's error output that Brantixenc passes on: the one
// that says why, from ffmpeg's real output of failed runs.

#include <gtest/gtest.h>

#include <sstream>

#include "encoder/run/FfmpegErrors.h"

using brantixenc::failureReason;

namespace {

// Splits captured stderr into lines the way failureReason receives them: std::getline drops each
// newline, a final line without one is still returned, and a trailing newline adds no empty line,
// so "\n  \n" becomes {"", "  "}.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

}  // namespace

// Each case is a failed run's stderr, and the expected reason is the specific diagnostic rather
// than the generic lines around it. For example, the mp4 muxer's line wins over "Could not write
// header", and the zscale line wins over its indented "Last message repeated" follow-up and the
// filtering errors after it.
TEST(FfmpegErrors, TheLineThatNamesTheCauseIsKept)
{
    struct Case {
        const char* name;
        const char* stderrText;  // as ffmpeg 5.1 wrote it at -loglevel error
        const char* reason;
    };
    // The last three cases cover a single line, text with no final newline, and text of only empty
    // or blank lines, which must give an empty reason.
    const Case cases[] = {
        {"MP3 at 11025 Hz into MP4",
         "[mp4 @ 0x556b442b0a80] track 1: muxing mp3 at 11025hz is not standard, to mux anyway set strict to -1\n"
         "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument\n"
         "Error initializing output stream 0:0 -- \n",
         "[mp4 @ 0x556b442b0a80] track 1: muxing mp3 at 11025hz is not standard, to mux anyway set strict to -1"},
        {"H.265 below 16 pixels",
         "[libx265 @ 0x56547989ef80] Image size is too small (8x8).\n"
         "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 - maybe "
         "incorrect parameters such as bit_rate, rate, width or height\n",
         "[libx265 @ 0x56547989ef80] Image size is too small (8x8)."},
        {"an odd picture into the tone map",
         "[Parsed_zscale_4 @ 0x558352cbcd00] code 1027: image dimensions must be divisible by subsampling factor\n"
         "    Last message repeated 5 times\n"
         "Error while filtering: Generic error in an external library\n"
         "Failed to inject frame into filter network: Generic error in an external library\n"
         "Error while processing the decoded data for stream #0:0\n",
         "[Parsed_zscale_4 @ 0x558352cbcd00] code 1027: image dimensions must be divisible by subsampling factor"},
        {"B-frames without times into Matroska",
         "[matroska @ 0x562b95e4db00] Can't write packet with unknown timestamp\n"
         "av_interleaved_write_frame(): Invalid argument\n"
         "[matroska @ 0x562b95e4db00] Can't write packet with unknown timestamp\n"
         "Error writing trailer of o.mkv: Invalid argument\n",
         "[matroska @ 0x562b95e4db00] Can't write packet with unknown timestamp"},
        // ffmpeg's own line is all there is: it is the reason.
        {"a missing source", "/tmp/encf/missing.mp4: No such file or directory\n",
         "/tmp/encf/missing.mp4: No such file or directory"},
        {"an unfinished last line", "Conversion failed!", "Conversion failed!"},
        {"nothing", "\n  \n", ""},
    };
    // Each case's name is streamed into the failure message, so a mismatch names the run it came
    // from.
    for (const Case& c : cases)
        EXPECT_EQ(failureReason(lines(c.stderrText)), c.reason) << c.name;
}
