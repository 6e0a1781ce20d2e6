// Every sound layout a source can have, through the program's own argument
// strings for every audio codec of every format, at the lowest and highest
// preset: the real Brantixenc and ffmpeg, each output's channels and audio
// bitrate checked with ffprobe.

#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "protocol/ExitCodes.h"
#include "encoder/plan/SoundSteps.h"
#include "encoder_harness.h"
#include "program_arguments.h"
#include "settings/ChoiceLists.h"

using namespace encodertest;

namespace {

// Expected channel counts by what an encoder carries.
enum Carries { OneOrTwo, Ac3Set, VorbisOrder, AacConfigs, Anything };

struct LayoutCase {
    const char* name;  // as ffmpeg names it; "" for an unknown order
    int channels;
    const char* codec;  // how the source carries it
    int expected[5];    // channels written, by Carries
};
const LayoutCase kLayouts[] = {
    {"mono", 1, "pcm_s16le", {1, 1, 1, 1, 1}},
    {"stereo", 2, "pcm_s16le", {2, 2, 2, 2, 2}},
    {"2.1", 3, "pcm_s16le", {2, 3, 2, 2, 3}},
    {"3.0", 3, "pcm_s16le", {2, 3, 3, 3, 3}},
    {"4.0", 4, "pcm_s16le", {2, 4, 5, 4, 4}},
    {"quad", 4, "pcm_s16le", {2, 4, 4, 5, 4}},
    {"5.0(side)", 5, "pcm_s16le", {2, 5, 5, 5, 5}},
    {"5.1(side)", 6, "ac3", {2, 6, 6, 6, 6}},  // a film's AC3 track
    {"6.1", 7, "pcm_s16le", {2, 6, 7, 6, 7}},
    {"7.1", 8, "pcm_s16le", {2, 6, 8, 6, 8}},
    {"", 3, "pcm_s16le", {2, 3, 3, 3, 3}},
    {"", 10, "pcm_s16le", {2, 6, 8, 6, 10}},
};

std::string layoutLabel(const LayoutCase& l)
{
    return *l.name ? l.name : std::to_string(l.channels) + " channels";
}

// 1 s of a small picture with sound in that layout: a tone a channel over
// a little noise, so that no encoder finds it too easy. MOV keeps a named
// layout; Matroska keeps none for PCM, hence the unknown order.
std::string makeSource(const TempFolder& folder, const LayoutCase& l)
{
    std::string exprs;
    for (int c = 0; c < l.channels; ++c)
        exprs += std::string(c ? "|" : "") + "0.3*sin(2*PI*" + std::to_string(300 + 110 * c) + "*t)+0.05*(random(" +
                 std::to_string(c) + ")*2-1)";
    std::string audio = "aevalsrc=exprs=" + exprs + ":sample_rate=48000:duration=1";
    if (*l.name)
        audio += ":channel_layout=" + std::string(l.name);
    const bool mov = *l.name && std::string(l.codec) == "pcm_s16le";
    std::string path = folder / (std::string("src-") + std::to_string(&l - kLayouts) + (mov ? ".mov" : ".mkv"));
    std::vector<std::string> encode = {"-c:v", "mpeg4", "-q:v", "5", "-c:a", l.codec};
    if (std::string(l.codec) == "ac3")
        encode.insert(encode.end(), {"-b:a", "384k"});
    makeClip(path, "testsrc=size=160x120:rate=5:duration=1", audio, encode);
    return path;
}

// The audio stream's bitrate from its packets, kbit/s.
double audioKbps(const std::string& path)
{
    Captured c = runCapture({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                             "packet=size,duration_time", "-of", "compact=p=0", path});
    std::istringstream in(c.out);
    std::string line;
    double bytes = 0, seconds = 0;
    while (std::getline(in, line)) {
        const size_t size = line.find("size="), duration = line.find("duration_time=");
        if (size == std::string::npos || duration == std::string::npos)
            continue;
        bytes += std::atof(line.c_str() + size + 5);
        seconds += std::atof(line.c_str() + duration + 14);
    }
    return seconds > 0 ? bytes * 8 / seconds / 1000 : 0;
}

struct CodecRow {
    const char* name;
    int32_t format;
    int32_t OutputSettings_audio;  // the format's audio choice
    const char* encoder;           // ffmpeg's
    const char* codecName;         // ffprobe's
    Carries carries;
    int fixedChannels;  // the argument string's own -af channels= or LAME mode; 0 for none
    bool constantBitrate;
};

// Where the argument string itself sets the channels, MEncoder's channels
// filter takes them by number from any layout: a few layouts show it.
bool worthTrying(const CodecRow& row, const LayoutCase& layout)
{
    if (!row.fixedChannels)
        return true;
    const std::string name = layout.name;
    return name == "mono" || name == "2.1" || name == "5.1(side)" || name == "7.1" || layout.channels == 10;
}

using quelvo::OutputSettings;

const CodecRow kRows[] = {
    {"AviMp3", quelvo::FormatAvi, 0, "libmp3lame", "mp3", OneOrTwo, 1, false},
    {"AviAc3", quelvo::FormatAvi, 1, "ac3", "ac3", Ac3Set, 6, true},
    {"Mpeg1Mp2", quelvo::FormatMpeg1, 0, "mp2", "mp2", OneOrTwo, 2, true},
    {"DvdAc3", quelvo::FormatDvd, 0, "ac3", "ac3", Ac3Set, 0, true},
    {"DvdMp2", quelvo::FormatDvd, 1, "mp2", "mp2", OneOrTwo, 0, true},
    {"WmvWmav2", quelvo::FormatWmv, 1, "wmav2", "wmav2", OneOrTwo, 2, false},
    {"AsfWmav1", quelvo::FormatAsf, 0, "wmav1", "wmav1", OneOrTwo, 2, false},
    {"Mp4Aac", quelvo::FormatMp4, 0, "aac", "aac", AacConfigs, 0, false},
    {"Mp4Mp3", quelvo::FormatMp4, 1, "libmp3lame", "mp3", OneOrTwo, 0, false},
    {"MkvOpus", quelvo::FormatMkv, 1, "libopus", "opus", VorbisOrder, 0, false},
    {"MkvAc3", quelvo::FormatMkv, 2, "ac3", "ac3", Ac3Set, 0, true},
    {"WebmOpus", quelvo::FormatWebm, 0, "libopus", "opus", VorbisOrder, 0, false},
    {"WebmVorbis", quelvo::FormatWebm, 1, "libvorbis", "vorbis", VorbisOrder, 0, false},
};

void PrintTo(const CodecRow& row, std::ostream* out)
{
    *out << row.name;
}

OutputSettings settingsFor(const CodecRow& row, int preset)
{
    OutputSettings s;
    s.outputFormat = row.format;
    s.aviQuality = s.mpeg1Quality = s.mpeg2Quality = s.svcdQuality = s.dvdQuality = s.wmvQuality = s.mp4Quality =
        preset;
    s.aviAudioCodec = s.dvdAudioCodec = s.wmvAudioCodec = s.asfAudioCodec = row.OutputSettings_audio;
    s.mp4AudioCodec = s.mkvAudioCodec = s.webmAudioCodec = row.OutputSettings_audio;
    // The fastest video codecs: the sound is what is tested here.
    s.mkvVideoCodec = 1;   // H.264
    s.webmVideoCodec = 1;  // AV1
    return s;
}

class SourcesOfEveryLayout {
public:
    static SourcesOfEveryLayout& get()
    {
        static SourcesOfEveryLayout sources;
        return sources;
    }
    const std::string& path(size_t i)
    {
        if (paths_[i].empty())
            paths_[i] = makeSource(folder_, kLayouts[i]);
        return paths_[i];
    }

private:
    TempFolder folder_;
    std::string paths_[std::size(kLayouts)];
};

// A row at its lowest (0) or highest (1) preset, on every other layout
// (from the first or the second), so that each part stays short.
class SoundLayouts : public ::testing::TestWithParam<std::tuple<CodecRow, int, int>> {};

}  // namespace

TEST_P(SoundLayouts, EveryLayoutConverts)
{
    const CodecRow& row = std::get<0>(GetParam());
    const auto presets = quelvo::qualityPresets(row.format);
    ASSERT_FALSE(presets.empty());
    const int preset = std::get<1>(GetParam()) ? int(presets.size()) - 1 : 0;
    TempFolder out;
    for (size_t i = 0; i < std::size(kLayouts); ++i) {
        const LayoutCase& layout = kLayouts[i];
        if (int(i % 2) != std::get<2>(GetParam()) || !worthTrying(row, layout))
            continue;
        const std::string source = SourcesOfEveryLayout::get().path(i);
        {
            const std::string label = std::string(row.name) + ", " + layoutLabel(layout) + ", preset " +
                                      std::to_string(preset + 1);
            const std::string output = out / ("out" + std::to_string(i) + "-" + std::to_string(preset));
            EncoderRun run(programArguments(settingsFor(row, preset), source, output));
            run.answerAll();
            ASSERT_EQ(run.wait(), brantixenc::kExitOk) << label << ": " << run.errorText();

            MediaInfo info(output);
            ASSERT_TRUE(info.ok()) << label;
            EXPECT_EQ(info.stream("audio", "codec_name"), row.codecName) << label;
            const int channels = row.fixedChannels ? row.fixedChannels : layout.expected[row.carries];
            EXPECT_EQ(info.stream("audio", "channels"), std::to_string(channels)) << label;

            // The bitrate the encoder was held to, as the packets show it.
            // Constant-rate encoders hit it; the others stay near it.
            const int rate = std::atoi(info.stream("audio", "sample_rate").c_str());
            const int allowed =
                brantixenc::allowedBitrate(row.encoder, presets[size_t(preset)].audio, channels, rate);
            const double kbps = audioKbps(output);
            if (row.constantBitrate)
                EXPECT_NEAR(kbps, allowed, allowed * 0.03) << label;
            else
                EXPECT_TRUE(kbps > allowed * 0.4 && kbps < allowed * 1.4)
                    << label << ": " << kbps << " kbit/s for " << allowed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundLayouts,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(0, 1), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<CodecRow, int, int>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Highest" : "Lowest") +
                                    (std::get<2>(info.param) ? "Second" : "First");
                         });

// The reported cases, at every preset: a film's 5.1(side) AC3 track to
// WebM with Opus, Vorbis from mono and from 7.1.
struct ReportedCase {
    const char* name;
    size_t layout;  // in kLayouts
    size_t row;     // in kRows
};
const ReportedCase kReported[] = {{"FilmToWebmOpus", 7, 11}, {"MonoToVorbis", 0, 12}, {"SevenOneToVorbis", 9, 12}};

void PrintTo(const ReportedCase& c, std::ostream* out)
{
    *out << c.name;
}

class SoundLayoutsReported : public ::testing::TestWithParam<ReportedCase> {};

TEST_P(SoundLayoutsReported, EveryPresetConverts)
{
    const ReportedCase& c = GetParam();
    const CodecRow& row = kRows[c.row];
    const LayoutCase& layout = kLayouts[c.layout];
    const auto presets = quelvo::qualityPresets(row.format);
    TempFolder out;
    for (int preset = 0; preset < int(presets.size()); ++preset) {
        const std::string label = std::string(row.name) + ", " + layoutLabel(layout) + ", preset " +
                                  std::to_string(preset + 1);
        const std::string output = out / ("out" + std::to_string(preset) + ".webm");
        EncoderRun run(programArguments(settingsFor(row, preset), SourcesOfEveryLayout::get().path(c.layout), output));
        run.answerAll();
        EXPECT_EQ(run.wait(), brantixenc::kExitOk) << label << ": " << run.errorText();
        EXPECT_EQ(MediaInfo(output).stream("audio", "channels"), std::to_string(layout.expected[row.carries]))
            << label;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundLayoutsReported, ::testing::ValuesIn(kReported),
                         [](const ::testing::TestParamInfo<ReportedCase>& info) { return std::string(info.param.name); });
