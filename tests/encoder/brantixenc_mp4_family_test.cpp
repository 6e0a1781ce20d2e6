// MP4, MKV and WebM end to end: the program's own argument strings through the
// real Brantixenc and ffmpeg, every format x video codec x audio codec, each
// output checked with ffprobe.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "protocol/ExitCodes.h"
#include "encoder_harness.h"
#include "program_arguments.h"

using namespace encodertest;

namespace {

// Reads the whole output as bytes, so that container markers can be searched for as text; a file
// that cannot be opened gives an empty string.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Indexed by the enum's numeric value, so the array's order follows quelvo::VideoCodec's
// numbering; each entry is ffprobe's codec_name, compared with the output below.
const char* videoName(quelvo::VideoCodec c)
{
    static const char* const names[] = {"h264", "hevc", "av1", "vp9"};
    return names[size_t(c)];
}

// Same scheme for quelvo::AudioCodec: array order follows the enum values, and each name is what
// ffprobe reports.
const char* audioName(quelvo::AudioCodec c)
{
    static const char* const names[] = {"aac", "mp3", "opus", "ac3", "vorbis"};
    return names[size_t(c)];
}

// The size, rate and letter box each row takes in turn: list index, what
// ffprobe shows.
struct SizeCase {
    // The value written into mp4Resolution.
    int32_t index;
    const char* size;
    // The 160 x 120 picture scaled to 480 lines is 640 wide, leaving (854 - 640) / 2 = 107 columns
    // of bar each side.
    bool letterbox;  // 160 x 120 into 854 x 480: 107 black columns each side
};
const SizeCase kSizes[] = {{0, "160x120", false}, {10, "320x240", false}, {20, "854x480", true}};
struct RateCase {
    int32_t index;
    const char* rate;
};
// index goes into mp4FrameRate; rate is ffprobe's r_frame_rate as an exact fraction.
const RateCase kRates[] = {{0, "25/1"}, {1, "24000/1001"}, {6, "50/1"}, {4, "30000/1001"}};

}  // namespace

TEST(BrantixencMp4Family, EveryFormatAndCodecPairWritesAFileThatPlaysEverywhere)
{
    const std::string source = Clips::get().tiny();
    TempFolder out;
    struct Container {
        int32_t format;
        const char* extension;
        const char* formatName;  // ffprobe's
        const char* docType;     // Matroska's, "" for MP4
    };
    const Container containers[] = {{quelvo::FormatMp4, "mp4", "mov,mp4,m4a,3gp,3g2,mj2", ""},
                                    {quelvo::FormatMkv, "mkv", "matroska,webm", "matroska"},
                                    {quelvo::FormatWebm, "webm", "matroska,webm", "webm"}};
    // Counts every format x video x audio combination run; it also picks the size and rate case,
    // so that the sizes and rates are spread over the rows.
    int row = 0;
    for (const Container& c : tableRows(containers)) {
        const auto videos = quelvo::videoCodecList(c.format);
        const auto audios = quelvo::audioCodecList(c.format);
        // rowCount and tableRows decide how many of the listed codecs and containers actually run;
        // the total is checked at the end.
        for (size_t v = 0; v < rowCount(videos.size()); ++v) {
            for (size_t a = 0; a < rowCount(audios.size()); ++a, ++row) {
                quelvo::OutputSettings s = mp4FamilySettings(c.format, int32_t(v), int32_t(a));
                // Three sizes and four rates cycle independently: row 5, for example, gets 854x480
                // with the letter box (5 % 3 = 2) and 24000/1001 (5 % 4 = 1).
                const SizeCase& size = kSizes[row % std::size(kSizes)];
                const RateCase& rate = kRates[row % std::size(kRates)];
                s.mp4Resolution = size.index;
                s.letterbox = size.letterbox;
                s.mp4FrameRate = rate.index;
                const std::string name = std::string(c.extension) + "-" + videoName(videos[v]) + "-" +
                                         audioName(audios[a]);
                SCOPED_TRACE(name);
                const std::string output = out / (name + "." + c.extension);
                const std::string arguments = programArguments(s, source, output);
                EncoderRun run(arguments);
                run.answerAll();
                // The argument string goes into the failure message, so that a failing row can be
                // rerun by hand.
                ASSERT_EQ(run.wait(), brantixenc::kExitOk) << arguments << "\n" << run.errorText();

                MediaInfo media(output);
                ASSERT_TRUE(media.ok());
                EXPECT_EQ(media.format(), c.formatName);
                EXPECT_EQ(media.streamCount("video"), 1);
                EXPECT_EQ(media.streamCount("audio"), 1);
                EXPECT_EQ(media.stream("video", "codec_name"), videoName(videos[v]));
                EXPECT_EQ(media.stream("video", "pix_fmt"), "yuv420p");
                EXPECT_EQ(media.stream("video", "width") + "x" + media.stream("video", "height"), size.size);
                EXPECT_EQ(media.stream("video", "r_frame_rate"), rate.rate);
                // The source clip is 1 s long.
                EXPECT_NEAR(media.duration(), 1.0, 0.15);  // AAC's priming may add a frame
                EXPECT_EQ(media.stream("audio", "codec_name"), audioName(audios[a]));
                EXPECT_EQ(media.stream("audio", "sample_rate"), "48000");
                EXPECT_EQ(media.stream("audio", "channels"), "2");

                const std::string bytes = fileBytes(output);
                // An empty docType marks MP4; its first character is then the terminator, so the
                // test is false.
                if (*c.docType) {
                    // The EBML header names the document type near the start.
                    EXPECT_NE(bytes.substr(0, 64).find(c.docType), std::string::npos);
                } else {
                    // Index in front, so that the file streams.
                    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
                    // HEVC in MP4 must carry the hvc1 tag rather than hev1.
                    if (videos[v] == quelvo::VideoCodec::H265) {
                        EXPECT_EQ(media.stream("video", "codec_tag_string"), "hvc1");
                    }
                }
                if (size.letterbox) {
                    // Decodes only the first picture as 8-bit gray, one byte per pixel, so the
                    // frame is exactly 854 x 480 bytes.
                    Captured frame = runCapture({"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-frames:v", "1",
                                                 "-f", "rawvideo", "-pix_fmt", "gray", "-"});
                    ASSERT_EQ(frame.exitCode, 0);
                    ASSERT_EQ(frame.out.size(), 854u * 480u);
                    auto columnMean = [&](int first, int last) {
                        double sum = 0;
                        for (int y = 0; y < 480; ++y)
                            for (int x = first; x <= last; ++x)
                                sum += static_cast<unsigned char>(frame.out[size_t(y) * 854 + size_t(x)]);
                        return sum / (480.0 * (last - first + 1));
                    };
                    // Columns 0-100 and 754-853 lie inside the 107-column bars (the right bar
                    // starts at 747); 140-713 lies well inside the picture, which spans columns
                    // 107-746.
                    EXPECT_LT(columnMean(0, 100), 24.0);
                    EXPECT_LT(columnMean(754, 853), 24.0);
                    EXPECT_GT(columnMean(140, 713), 60.0);
                }
            }
        }
    }
    // 22 is the sum of video x audio codec counts over the three containers; with one row only,
    // the loop runs once.
    EXPECT_EQ(row, oneRowOnly() ? 1 : 3 * 2 + 4 * 3 + 2 * 2);
}

TEST(BrantixencMp4Family, KeyFramesComeAtLeastEveryTenSeconds)
{
    // At 5 fps the encoders' own default distances (250 frames and more) would
    // leave 25 s with one key frame.
    const std::string source = Clips::get().sparse();
    TempFolder out;
    // video is the codec's index within that container's list, so the same index names different
    // codecs in MP4 and WebM.
    const struct {
        int32_t format;
        int32_t video;
        const char* name;
    } cases[] = {{quelvo::FormatMp4, 0, "h264.mp4"},
                 {quelvo::FormatMp4, 1, "hevc.mp4"},
                 {quelvo::FormatWebm, 1, "av1.webm"},
                 {quelvo::FormatWebm, 0, "vp9.webm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = out / c.name;
        EncoderRun run(programArguments(mp4FamilySettings(c.format, c.video, 0), source, output, 160, 120, 5.0));
        run.answerAll();
        ASSERT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();
        Captured packets = runCapture({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                       "packet=pts_time,flags", "-of", "csv=p=0", output});
        ASSERT_EQ(packets.exitCode, 0);
        std::istringstream lines(packets.out);
        std::string line;
        std::vector<double> keys;
        double last = 0;
        // Each line is "pts_time,flags"; a K in the flags marks a key frame, and lines without a
        // comma are skipped.
        while (std::getline(lines, line)) {
            auto comma = line.find(',');
            if (comma == std::string::npos)
                continue;
            const double t = std::atof(line.substr(0, comma).c_str());
            last = std::max(last, t);
            if (line.find('K', comma) != std::string::npos)
                keys.push_back(t);
        }
        ASSERT_FALSE(keys.empty());
        std::sort(keys.begin(), keys.end());
        // A 25 s clip at 5 fps has its last picture at 24.8 s.
        EXPECT_NEAR(last, 24.8, 0.3);
        // One frame at 5 fps lasts 0.2 s, so last + 0.2 is where playback ends.
        keys.push_back(last + 0.2);  // the end counts as the next seek point
        EXPECT_NEAR(keys.front(), 0.0, 0.01);
        // Checks every gap, including the one from the last key frame to the end, so no 10 s
        // stretch is left without a seek point.
        for (size_t i = 1; i < keys.size(); ++i)
            EXPECT_LE(keys[i] - keys[i - 1], 10.0 + 1e-6) << "after " << keys[i - 1];
    }
}
