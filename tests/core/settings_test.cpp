#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include "TestFiles.h"
#include "platform/ProfileFile.h"
#include "settings/OutputSettings.h"

using namespace quelvo;

namespace {

using test::readText;
using test::TempFolder;
using test::writeText;

OutputSettings withFormat(int32_t format)
{
    OutputSettings s;
    s.outputFormat = format;
    return s;
}

// Sets HOME for the lifetime of the object.
struct HomeOverride {
    std::string old;
    bool had;
    explicit HomeOverride(const char* home)
    {
        const char* o = std::getenv("HOME");
        had = o != nullptr;
        old = o ? o : "";
        if (home)
            ::setenv("HOME", home, 1);
        else
            ::unsetenv("HOME");
    }
    ~HomeOverride()
    {
        if (had)
            ::setenv("HOME", old.c_str(), 1);
        else
            ::unsetenv("HOME");
    }
};

}  // namespace

TEST(OutputSettings, FormatTable)
{
    struct Row { const char* text; FormatFamily family; const char* extension; };
    const Row rows[kFormatCount] = {
        {"AVI Format (*.avi)", FormatFamily::Avi, "avi"},
        {"MPEG1 Format (*.mpg)", FormatFamily::Mpeg, "mpeg"},
        {"MPEG2 Format (*.mpg)", FormatFamily::Mpeg, "mpeg"},
        {"DivX Format (*.avi)", FormatFamily::Avi, "avi"},
        {"Xvid Format (*.avi)", FormatFamily::Avi, "avi"},
        {"VCD compatible MPEG1 Format (*.mpg)", FormatFamily::Disc, "mpeg"},
        {"SVCD compatible MPEG2 Format (*.mpg)", FormatFamily::Disc, "mpeg"},
        {"DVD compatible MPEG2 Format (*.vob)", FormatFamily::Disc, "vob"},
        {"WMV Format (*.wmv)", FormatFamily::WindowsMedia, "wmv"},
        {"ASF Format (*.ASF)", FormatFamily::WindowsMedia, "asf"},
        {"MP4 Format (*.mp4)", FormatFamily::Mp4, "mp4"},
        {"MKV Format (*.mkv)", FormatFamily::Mp4, "mkv"},
        {"WebM Format (*.webm)", FormatFamily::Mp4, "webm"},
        {"M4A Format (*.m4a)", FormatFamily::Sound, "m4a"},
        {"MP3 Format (*.mp3)", FormatFamily::Sound, "mp3"},
        {"FLAC Format (*.flac)", FormatFamily::Sound, "flac"},
        {"Opus Format (*.opus)", FormatFamily::Sound, "opus"},
    };
    for (int32_t f = 0; f < kFormatCount; ++f) {
        const FormatInfo* info = formatInfo(f);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->comboText, rows[f].text);
        EXPECT_EQ(info->family, rows[f].family) << f;
        EXPECT_STREQ(info->extension, rows[f].extension);
    }
    for (int32_t bad : {-1, 17, INT32_MIN, INT32_MAX})
        EXPECT_EQ(formatInfo(bad), nullptr) << bad;
}

TEST(OutputSettings, ResolveBitratesByFormatAndPreset)
{
    struct Row { int32_t format; int32_t OutputSettings::*index; std::vector<Bitrates> presets; };
    const std::vector<Bitrates> avi = {{384, 64},   {512, 80},   {640, 96},   {768, 96},  {1000, 128},
                                       {1200, 128}, {1500, 160}, {2000, 192}, {2500, 224}};
    const std::vector<Bitrates> mpeg1 = {{512, 96}, {640, 128}, {800, 128}, {1000, 192}, {1152, 192}};
    const std::vector<Bitrates> mpeg2 = {{800, 96}, {1200, 112}, {1600, 128}, {2000, 160}, {3000, 224}, {5000, 224}};
    const std::vector<Bitrates> svcd = {{800, 128}, {1200, 192}, {1600, 224}, {2000, 224}, {2500, 224}};
    const std::vector<Bitrates> dvd = {{800, 112}, {1200, 112}, {1600, 128}, {2000, 160}, {3000, 224}, {5000, 224}};
    const std::vector<Bitrates> wm = {{192, 64},  {256, 64},   {384, 80},   {640, 96},  {768, 128},
                                      {1000, 128}, {1250, 160}, {1500, 192}, {2000, 224}};
    // Constant quality: no video bitrate; the quality is resolved per codec.
    const std::vector<Bitrates> mp4 = {{0, 96}, {0, 112}, {0, 128}, {0, 160}, {0, 192}, {0, 224}, {0, 256}};
    // The sound alone: bitrates, LAME's VBR levels by their average, FLAC's
    // compression levels without one.
    const std::vector<Bitrates> m4a = {{0, 96}, {0, 128}, {0, 160}, {0, 192}, {0, 256}, {0, 320}};
    const std::vector<Bitrates> mp3 = {{0, 245}, {0, 225}, {0, 190}, {0, 175}, {0, 165},
                                       {0, 130}, {0, 115}, {0, 100}, {0, 85},  {0, 65}};
    const std::vector<Bitrates> flac(9, Bitrates{0, 0});
    const std::vector<Bitrates> opus = {{0, 48}, {0, 64}, {0, 96}, {0, 128}, {0, 160}, {0, 192}, {0, 256}};
    const Row rows[] = {
        {FormatAvi, &OutputSettings::aviQuality, avi},     {FormatMpeg1, &OutputSettings::mpeg1Quality, mpeg1},
        {FormatMpeg2, &OutputSettings::mpeg2Quality, mpeg2}, {FormatDivx, &OutputSettings::aviQuality, avi},
        {FormatXvid, &OutputSettings::aviQuality, avi},    {FormatVcd, &OutputSettings::mpeg1Quality, mpeg1},
        {FormatSvcd, &OutputSettings::svcdQuality, svcd},  {FormatDvd, &OutputSettings::dvdQuality, dvd},
        {FormatWmv, &OutputSettings::wmvQuality, wm},      {FormatAsf, &OutputSettings::wmvQuality, wm},
        {FormatMp4, &OutputSettings::mp4Quality, mp4},     {FormatMkv, &OutputSettings::mp4Quality, mp4},
        {FormatWebm, &OutputSettings::mp4Quality, mp4},
        {FormatM4a, &OutputSettings::m4aQuality, m4a},     {FormatMp3, &OutputSettings::mp3Quality, mp3},
        {FormatFlac, &OutputSettings::flacLevel, flac},    {FormatOpus, &OutputSettings::opusQuality, opus},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(qualityPresets(r.format).size(), r.presets.size()) << r.format;
        OutputSettings s = withFormat(r.format);
        for (size_t i = 0; i < r.presets.size(); ++i) {
            s.*r.index = static_cast<int32_t>(i);
            EncodeParameters p;
            ResolveBitrates(s, p);
            EXPECT_EQ(p.videoBitrate, r.presets[i].video) << r.format << " preset " << i;
            EXPECT_EQ(p.audioBitrate, r.presets[i].audio) << r.format << " preset " << i;
        }
        // An index outside the table keeps what the previous resolve left.
        for (int32_t bad : {-1, static_cast<int32_t>(r.presets.size()), 99, INT32_MIN, INT32_MAX}) {
            s.*r.index = bad;
            EncodeParameters p;
            p.videoBitrate = 111;
            p.audioBitrate = 22;
            ResolveBitrates(s, p);
            EXPECT_EQ(p.videoBitrate, 111) << r.format << " index " << bad;
            EXPECT_EQ(p.audioBitrate, 22) << r.format << " index " << bad;
        }
    }
    for (int32_t bad : {-1, 17, INT32_MAX}) {
        EXPECT_TRUE(qualityPresets(bad).empty());
        EncodeParameters p;
        p.videoBitrate = 5;
        ResolveBitrates(withFormat(bad), p);
        EXPECT_EQ(p.videoBitrate, 5);
    }
}

TEST(OutputSettings, FrameSizeTables)
{
    const std::vector<std::pair<int, int>> avi = {
        {0, 0},     {80, 60},   {96, 72},   {128, 96},  {160, 120}, {176, 120}, {176, 144},
        {192, 144}, {240, 180}, {320, 200}, {320, 240}, {352, 240}, {352, 288}, {480, 272},
        {480, 480}, {480, 576}, {624, 352}, {640, 480}, {720, 480}, {720, 576}};
    std::vector<std::pair<int, int>> mpeg;
    for (const auto& size : avi)
        if (size != std::pair{480, 272} && size != std::pair{624, 352})
            mpeg.push_back(size);
    ASSERT_EQ(mpeg.size(), 18u);
    std::vector<std::pair<int, int>> mp4 = avi;
    mp4.insert(mp4.end(), {{854, 480}, {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}});

    struct Row { int32_t format; int32_t OutputSettings::*index; const std::vector<std::pair<int, int>>* table; };
    const Row rows[] = {
        {FormatAvi, &OutputSettings::aviResolution, &avi},   {FormatDivx, &OutputSettings::aviResolution, &avi},
        {FormatXvid, &OutputSettings::aviResolution, &avi},  {FormatWmv, &OutputSettings::aviResolution, &avi},
        {FormatAsf, &OutputSettings::aviResolution, &avi},   {FormatMpeg1, &OutputSettings::mpegResolution, &mpeg},
        {FormatMpeg2, &OutputSettings::mpegResolution, &mpeg}, {-1, &OutputSettings::aviResolution, &avi},
        {17, &OutputSettings::aviResolution, &avi},          {FormatMp4, &OutputSettings::mp4Resolution, &mp4},
        {FormatMkv, &OutputSettings::mp4Resolution, &mp4},   {FormatWebm, &OutputSettings::mp4Resolution, &mp4},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(frameSizeTable(r.format).size(), r.table->size());
        OutputSettings s = withFormat(r.format);
        for (size_t i = 0; i < r.table->size(); ++i) {
            s.*r.index = static_cast<int32_t>(i);
            EncodeParameters p;
            ResolveFrameSize(s, p);
            EXPECT_EQ(std::pair(p.targetWidth, p.targetHeight), (*r.table)[i]) << r.format << " " << i;
            EXPECT_EQ(frameSizeTable(r.format)[i].width, (*r.table)[i].first);
        }
        for (int32_t bad : {-1, static_cast<int32_t>(r.table->size()), INT32_MIN, INT32_MAX}) {
            s.*r.index = bad;
            EncodeParameters p;
            ResolveFrameSize(s, p);
            EXPECT_EQ(std::pair(p.targetWidth, p.targetHeight), std::pair(0, 0)) << r.format << " " << bad;
        }
    }
}

TEST(OutputSettings, DiscFormatsTakeSizeAndRateFromTvMode)
{
    struct Case { int32_t format; int32_t tvMode; int w; int h; double rate; };
    const Case cases[] = {
        {FormatVcd, 0, 352, 240, 23.976}, {FormatVcd, 1, 352, 288, 25.0},
        {FormatSvcd, 0, 480, 480, 29.97}, {FormatSvcd, 1, 480, 576, 25.0},
        {FormatDvd, 0, 720, 480, 29.97},  {FormatDvd, 1, 720, 576, 25.0},
        {FormatDvd, -1, 720, 576, 25.0},  {FormatVcd, INT32_MAX, 352, 288, 25.0},
    };
    for (const auto& c : cases) {
        OutputSettings s = withFormat(c.format);
        s.tvMode = c.tvMode;
        s.aviResolution = 10;  // not used by disc formats
        EncodeParameters p;
        ResolveFrameSize(s, p);
        ResolveFrameRate(s, p, 50.0);
        EXPECT_EQ(p.targetWidth, c.w) << c.format << "/" << c.tvMode;
        EXPECT_EQ(p.targetHeight, c.h) << c.format << "/" << c.tvMode;
        EXPECT_DOUBLE_EQ(p.outputFrameRate, c.rate) << c.format << "/" << c.tvMode;
    }
}

TEST(OutputSettings, ResolveFrameRate)
{
    struct Case { int32_t format; int32_t index; double source; double rate; };
    const double nan = std::nan("");
    const Case cases[] = {
        // AVI family "Original" follows the source within 14.985..60.
        {FormatAvi, 0, 12.0, 14.985}, {FormatAvi, 0, 14.985, 14.985}, {FormatAvi, 0, 25.0, 25.0},
        {FormatAvi, 0, 60.0, 60.0}, {FormatAvi, 0, 60.0001, 30.0}, {FormatAvi, 0, 75.0, 30.0},
        {FormatDivx, 0, 0.0, 14.985}, {FormatXvid, 0, -5.0, 14.985}, {FormatAvi, 0, nan, 14.985},
        {FormatAvi, 0, INFINITY, 30.0}, {FormatAvi, 0, -INFINITY, 14.985},
        {FormatAvi, 1, 50.0, 14.985}, {FormatAvi, 2, 50.0, 20.0}, {FormatAvi, 3, 50.0, 23.976},
        {FormatAvi, 4, 50.0, 24.0}, {FormatAvi, 5, 50.0, 25.0}, {FormatAvi, 6, 50.0, 29.97},
        {FormatAvi, 7, 50.0, 30.0}, {FormatAvi, 8, 50.0, 30.0}, {FormatAvi, -1, 50.0, 30.0},
        {FormatXvid, INT32_MIN, 50.0, 30.0},
        // MPEG "Original" snaps to a standard rate.
        {FormatMpeg1, 0, 23.976, 23.976}, {FormatMpeg1, 0, 10.0, 23.976}, {FormatMpeg1, 0, 24.0, 24.0},
        {FormatMpeg1, 0, 24.5, 24.0}, {FormatMpeg2, 0, 25.0, 25.0}, {FormatMpeg2, 0, 27.9, 25.0},
        {FormatMpeg2, 0, 28.0, 29.97}, {FormatMpeg2, 0, 29.97, 29.97}, {FormatMpeg2, 0, 30.0, 30.0},
        {FormatMpeg2, 0, 50.0, 30.0}, {FormatMpeg1, 0, nan, 23.976},
        {FormatMpeg1, 1, 50.0, 23.976}, {FormatMpeg1, 2, 50.0, 24.0}, {FormatMpeg1, 3, 50.0, 25.0},
        {FormatMpeg1, 4, 50.0, 29.97}, {FormatMpeg1, 5, 50.0, 30.0}, {FormatMpeg2, 6, 10.0, 30.0},
        {FormatMpeg2, -7, 10.0, 30.0},
        // Windows Media and unknown formats: "Auto".
        {FormatWmv, 0, 25.0, 1000.0}, {FormatAsf, 3, 25.0, 1000.0}, {-1, 0, 25.0, 1000.0},
        {17, 0, 25.0, 1000.0}, {INT32_MAX, 0, 25.0, 1000.0},
        // The sound alone: no picture, no rate.
        {FormatM4a, 0, 25.0, 0.0}, {FormatMp3, 3, 25.0, 0.0}, {FormatFlac, 0, 75.0, 0.0}, {FormatOpus, 9, nan, 0.0},
        // MP4 family: "Original" is 0, the source's own timing.
        {FormatMp4, 0, 23.976, 0.0}, {FormatMkv, 0, 75.0, 0.0}, {FormatWebm, 0, nan, 0.0},
        {FormatMp4, 1, 50.0, 23.976}, {FormatMp4, 2, 50.0, 24.0}, {FormatMkv, 3, 50.0, 25.0},
        {FormatMkv, 4, 50.0, 29.97}, {FormatWebm, 5, 50.0, 30.0}, {FormatWebm, 6, 25.0, 50.0},
        {FormatMp4, 7, 25.0, 59.94}, {FormatMp4, 8, 25.0, 60.0}, {FormatMp4, 9, 25.0, 30.0},
        {FormatWebm, -1, 25.0, 30.0},
    };
    for (const auto& c : cases) {
        OutputSettings s = withFormat(c.format);
        s.aviFrameRate = c.index;
        s.mpegFrameRate = c.index;
        s.mp4FrameRate = c.index;
        EncodeParameters p;
        ResolveFrameRate(s, p, c.source);
        EXPECT_DOUBLE_EQ(p.outputFrameRate, c.rate)
            << "format " << c.format << " index " << c.index << " source " << c.source;
    }
    const std::vector<double> aviList = {0.0, 14.985, 20, 23.976, 24, 25, 29.97, 30};
    const std::vector<double> mpegList = {0.0, 23.976, 24, 25, 29.97, 30};
    EXPECT_EQ(std::vector<double>(frameRateTable(FormatAvi).begin(), frameRateTable(FormatAvi).end()), aviList);
    EXPECT_EQ(std::vector<double>(frameRateTable(FormatMpeg2).begin(), frameRateTable(FormatMpeg2).end()), mpegList);
}

TEST(OutputSettings, ResolveAspectText)
{
    struct Case { int32_t format; int32_t mpegIndex; int32_t dvdIndex; const char* text; };
    const Case cases[] = {
        {FormatMpeg1, 0, 0, "1/1"},  {FormatMpeg1, 1, 0, "4/3"},  {FormatMpeg2, 2, 0, "16/9"},
        {FormatMpeg2, 3, 0, "2.21/1"}, {FormatVcd, 3, 0, "4/3"},  {FormatSvcd, 0, 1, "16/9"},
        {FormatDvd, 0, 1, "16/9"},
        // Others, and indices outside the lists, leave the text alone.
        {FormatAvi, 0, 0, "old"}, {FormatWmv, 1, 1, "old"}, {-1, 1, 1, "old"},
        {FormatMpeg1, 4, 0, "old"}, {FormatMpeg1, -1, 0, "old"}, {FormatDvd, 0, 2, "old"},
        {FormatDvd, 0, INT32_MIN, "old"},
    };
    for (const auto& c : cases) {
        OutputSettings s = withFormat(c.format);
        s.mpegAspectRatio = c.mpegIndex;
        s.dvdAspectRatio = c.dvdIndex;
        EncodeParameters p;
        p.aspectText = "old";
        ResolveAspectText(s, p);
        EXPECT_EQ(p.aspectText, c.text) << c.format << " " << c.mpegIndex << " " << c.dvdIndex;
    }
    EXPECT_EQ(mpegAspectText(4), nullptr);
    EXPECT_EQ(dvdAspectText(-1), nullptr);
}

TEST(OutputSettings, StartupFrameSizeTable)
{
    const std::pair<int, int> sizes[] = {
        {160, 80},  {160, 120}, {288, 256}, {320, 160}, {320, 180}, {320, 240},
        {480, 240}, {480, 360}, {480, 480}, {576, 400}, {592, 384}, {624, 368},
        {640, 272}, {640, 352}, {672, 336}, {720, 320}, {752, 304}, {784, 288}};
    for (int32_t i = 0; i < 18; ++i) {
        FrameSize f = startupFrameSize(i);
        EXPECT_EQ(std::pair(f.width, f.height), sizes[i]) << i;
    }
    for (int32_t bad : {-1, 18, 99, INT32_MIN, INT32_MAX}) {
        FrameSize f = startupFrameSize(bad);
        EXPECT_EQ(std::pair(f.width, f.height), std::pair(320, 240)) << bad;
    }
    EncodeParameters p;
    EXPECT_EQ(std::pair(p.targetWidth, p.targetHeight), std::pair(320, 240));
}

TEST(OutputSettings, DefaultOutputFolderIsUnderHome)
{
    struct Case { const char* home; const char* folder; };
    const Case cases[] = {
        {"/home/ann", "/home/ann/output video/"},
        {"/home/ann/", "/home/ann/output video/"},
        {"/", "/output video/"},
    };
    for (const auto& c : cases) {
        HomeOverride h(c.home);
        EXPECT_EQ(defaultOutputFolder(), c.folder);
        EXPECT_EQ(OutputSettings().outputFolder, c.folder);
    }
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        HomeOverride h(unusable);
        const std::string folder = defaultOutputFolder();
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.front(), '/');
        EXPECT_TRUE(folder.ends_with("/output video/")) << folder;
    }
}

TEST(OutputSettings, AtoiValue)
{
    struct Case { const char* text; int32_t value; };
    const Case cases[] = {{"-5abc", -5}, {"abc", 0}, {"  +7", 7}, {"20", 20}, {"", 0},
                          {"4294967296", INT32_MAX}, {"-4294967296", INT32_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(atoiValue(c.text), c.value) << c.text;
}

TEST(OptionFile, DefaultsWithoutOptionFile)
{
    TempFolder dir;
    HomeOverride home("/home/ann");
    OutputSettings s;
    s.volume = 3;
    s.outputFolder = "x";
    std::string version = "junk";
    LoadOptions(dir.dir(), s, version);
    EXPECT_EQ(s, OutputSettings());
    EXPECT_EQ(version, "1.00");

    // The start-up values a user sees without an option file.
    EXPECT_EQ(s.outputFormat, FormatAvi);
    EXPECT_EQ(s.tvMode, 0);
    EncodeParameters p;
    ResolveBitrates(s, p);
    EXPECT_EQ(std::pair(p.videoBitrate, p.audioBitrate), std::pair(1000, 128));
    EXPECT_EQ(std::pair(s.aviVideoCodec, s.aviAudioCodec), std::pair(0, 0));
    EXPECT_EQ(std::pair(s.aviResolution, s.aviFrameRate), std::pair(0, 0));
    EXPECT_EQ(s.volume, 20);
    EXPECT_EQ(s.letterbox, 1);
    EXPECT_EQ(s.outputFolder, "/home/ann/output video/");
    EXPECT_EQ(s.mpegAspectRatio, 2);
    EXPECT_EQ(s.dvdAspectRatio, 1);
    EXPECT_EQ(s.asfVideoCodec, 2);
    EXPECT_EQ(std::pair(s.wmvAudioCodec, s.asfAudioCodec), std::pair(1, 1));
    EXPECT_EQ(s.simultaneousConversions, DefaultSimultaneousConversions());
}

// As many encoder runs as the process has cores to run on, at most 8; an
// option file from before the setting existed loads with that default.
TEST(OptionFile, SimultaneousConversionsDefaultsToTheUsableCores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int cores = CPU_COUNT(&set);
    EXPECT_EQ(DefaultSimultaneousConversions(), std::min(cores, 8));

    TempFolder dir;
    writeText(dir.dir() + "option.ini", "[Destinate]\nVolume=7\n");
    OutputSettings s;
    s.simultaneousConversions = 5;
    std::string version;
    LoadOptions(dir.dir(), s, version);
    EXPECT_EQ(s.simultaneousConversions, std::min(cores, 8));
    EXPECT_EQ(s.volume, 7);
    writeText(dir.dir() + "option.ini", "[Destinate]\nSimultaneous conversions=1\n");
    LoadOptions(dir.dir(), s, version);
    EXPECT_EQ(s.simultaneousConversions, 1);
}

TEST(OptionFile, LoadTakesValuesAsTheyStand)
{
    TempFolder dir;
    writeText(dir.dir() + "version.ini", "[general]\nversion = 2.31 beta\n");
    writeText(dir.dir() + "option.ini",
              "[Destinate]\nVolume=-5abc\nLetterbox=abc\nTV mode=  +7\nOutput format=99\n"
              "AVI quality=-1\nTemporary folder=  /data/out/  \nMPEG resolution=4294967296\n"
              "DVD quality=\n");
    OutputSettings s;
    std::string version;
    LoadOptions(dir.dir(), s, version);
    EXPECT_EQ(version, "2.31 beta");
    EXPECT_EQ(s.volume, -5);
    EXPECT_EQ(s.letterbox, 0);
    EXPECT_EQ(s.tvMode, 7);
    EXPECT_EQ(s.outputFormat, 99);
    EXPECT_EQ(s.aviQuality, -1);
    EXPECT_EQ(s.outputFolder, "/data/out/");
    EXPECT_EQ(s.mpegResolution, INT32_MAX);
    EXPECT_EQ(s.dvdQuality, 0);  // present but empty: atoi("") is 0
    EXPECT_EQ(s.wmvQuality, 5);  // missing: the default
}

TEST(OptionFile, LoadCutsTextsTo255Characters)
{
    TempFolder dir;
    const std::string longFolder = "/" + std::string(300, 'f') + "/";
    writeText(dir.dir() + "option.ini", "[Destinate]\nTemporary folder=" + longFolder + "\n");
    // A cut through a two-byte character backs off to its start.
    writeText(dir.dir() + "version.ini", "[General]\nVersion=" + std::string(254, 'v') + "\xC3\xA9" + "\n");
    OutputSettings s;
    std::string version;
    LoadOptions(dir.dir(), s, version);
    EXPECT_EQ(s.outputFolder, longFolder.substr(0, 255));
    EXPECT_EQ(version, std::string(254, 'v'));
}

TEST(OptionFile, SaveWritesEveryKeyInOrder)
{
    TempFolder dir;
    OutputSettings s;
    s.simultaneousConversions = 3;
    s.outputFolder = "/data/my videos/";
    s.volume = -5;
    s.outputFormat = INT32_MIN;
    s.mp4Quality = 6;
    s.mp4AudioCodec = 1;
    s.mkvVideoCodec = 3;
    s.webmAudioCodec = 1;
    s.mp4Resolution = 24;
    s.mp4FrameRate = -8;
    s.mp4CopyVideo = 1;
    s.mp4SizeLimit = 8;
    s.m4aQuality = 1;
    s.mp3Quality = 9;
    s.flacLevel = 8;
    s.opusQuality = -4;
    s.everySoundTrack = 1;
    SaveOptions(dir.dir(), s);

    EXPECT_EQ(readText(dir.dir() + "option.ini"),
              "[Destinate]\nLetterbox=1\nTemporary folder=/data/my videos/\nOutput format=-2147483648\n"
              "TV mode=0\nMPEG aspect ratio=2\nDVD aspect ratio=1\nAVI quality=4\nMPEG1 quality=3\n"
              "MPEG2 quality=3\nSVCD quality=4\nDVD quality=5\nWMV quality=5\nAVI video codec=0\n"
              "ASF video codec=2\nAVI audio codec=0\nDivx audio codec=0\nXvid audio codec=0\n"
              "DVD audio codec=0\nWMV audio codec=1\nASF audio codec=1\nAVI resolution=0\n"
              "MPEG resolution=0\nAVI frame rate=0\nMPEG frame rate=0\nVolume=-5\n"
              "MP4 quality=6\nMP4 video codec=0\nMP4 audio codec=1\nMKV video codec=3\n"
              "MKV audio codec=0\nWebM video codec=0\nWebM audio codec=1\nMP4 resolution=24\n"
              "MP4 frame rate=-8\n"
              "Simultaneous conversions=3\nMP4 copy video=1\nMP4 copy audio=0\nMP4 size limit=8\nEven loudness=0\n"
              "M4A quality=1\nMP3 quality=9\nFLAC compression level=8\nOpus quality=-4\nEvery sound track=1\n");

    OutputSettings loaded;
    std::string version;
    LoadOptions(dir.dir(), loaded, version);
    EXPECT_EQ(loaded, s);
}

TEST(OptionFile, SaveKeepsForeignSectionsAndComments)
{
    TempFolder dir;
    const std::string file = dir.dir() + "option.ini";
    writeText(file,
              "; Quelvo options\r\n[Other]\r\nVolume=99\r\n; keep me\r\n\r\n[destinate]\r\n"
              "  volume = 7   \r\nOutput format=3\r\n; a note inside\r\nUnknown key=abc\r\n\r\n"
              "[Tail]\r\nx=1\r\n");
    OutputSettings s;
    std::string version;
    LoadOptions(dir.dir(), s, version);
    EXPECT_EQ(s.volume, 7);
    EXPECT_EQ(s.outputFormat, FormatDivx);

    s.volume = 30;
    s.outputFolder = "/data/out put/";
    s.aviQuality = 8;
    s.simultaneousConversions = 2;
    SaveOptions(dir.dir(), s);
    EXPECT_EQ(readText(file),
              "; Quelvo options\r\n[Other]\r\nVolume=99\r\n; keep me\r\n\r\n[destinate]\r\n"
              "  volume = 30\r\nOutput format=3\r\n; a note inside\r\nUnknown key=abc\r\n"
              "Letterbox=1\r\nTemporary folder=/data/out put/\r\nTV mode=0\r\nMPEG aspect ratio=2\r\n"
              "DVD aspect ratio=1\r\nAVI quality=8\r\nMPEG1 quality=3\r\nMPEG2 quality=3\r\n"
              "SVCD quality=4\r\nDVD quality=5\r\nWMV quality=5\r\nAVI video codec=0\r\n"
              "ASF video codec=2\r\nAVI audio codec=0\r\nDivx audio codec=0\r\nXvid audio codec=0\r\n"
              "DVD audio codec=0\r\nWMV audio codec=1\r\nASF audio codec=1\r\nAVI resolution=0\r\n"
              "MPEG resolution=0\r\nAVI frame rate=0\r\nMPEG frame rate=0\r\nMP4 quality=3\r\n"
              "MP4 video codec=0\r\nMP4 audio codec=0\r\nMKV video codec=0\r\nMKV audio codec=0\r\n"
              "WebM video codec=0\r\nWebM audio codec=0\r\nMP4 resolution=0\r\nMP4 frame rate=0\r\n"
              "Simultaneous conversions=2\r\nMP4 copy video=0\r\nMP4 copy audio=0\r\nMP4 size limit=0\r\nEven loudness=0\r\n"
              "M4A quality=3\r\nMP3 quality=2\r\nFLAC compression level=5\r\nOpus quality=3\r\nEvery sound track=0\r\n"
              "\r\n[Tail]\r\nx=1\r\n");

    OutputSettings again;
    LoadOptions(dir.dir(), again, version);
    EXPECT_EQ(again, s);
}

// A file written by a version before the MP4 family: its 25 keys load as they
// stand, the new ones take their defaults, and saving keeps the 25 where and
// as they were, so that version still reads the same settings.
TEST(OptionFile, AnOlderFileLoadsUnchangedAndStaysReadable)
{
    TempFolder dir;
    const std::string old =
        "[Destinate]\nLetterbox=0\nTemporary folder=/data/old/\nOutput format=7\n"
        "TV mode=1\nMPEG aspect ratio=3\nDVD aspect ratio=0\nAVI quality=8\nMPEG1 quality=1\n"
        "MPEG2 quality=2\nSVCD quality=0\nDVD quality=4\nWMV quality=6\nAVI video codec=1\n"
        "ASF video codec=0\nAVI audio codec=1\nDivx audio codec=1\nXvid audio codec=1\n"
        "DVD audio codec=1\nWMV audio codec=0\nASF audio codec=0\nAVI resolution=17\n"
        "MPEG resolution=15\nAVI frame rate=5\nMPEG frame rate=3\nVolume=26\n";
    writeText(dir.dir() + "option.ini", old);
    OutputSettings s;
    std::string version;
    LoadOptions(dir.dir(), s, version);

    OutputSettings want;
    want.letterbox = 0;
    want.outputFolder = "/data/old/";
    want.outputFormat = FormatDvd;
    want.tvMode = 1;
    want.mpegAspectRatio = 3;
    want.dvdAspectRatio = 0;
    want.aviQuality = 8;
    want.mpeg1Quality = 1;
    want.mpeg2Quality = 2;
    want.svcdQuality = 0;
    want.dvdQuality = 4;
    want.wmvQuality = 6;
    want.aviVideoCodec = 1;
    want.asfVideoCodec = 0;
    want.aviAudioCodec = want.divxAudioCodec = want.xvidAudioCodec = want.dvdAudioCodec = 1;
    want.wmvAudioCodec = want.asfAudioCodec = 0;
    want.aviResolution = 17;
    want.mpegResolution = 15;
    want.aviFrameRate = 5;
    want.mpegFrameRate = 3;
    want.volume = 26;
    EXPECT_EQ(s, want);
    // The new keys' defaults: H.264 at CRF 22 with AAC at 160 kbit/s, the source's size and rate.
    s.outputFormat = FormatMp4;
    EncodeParameters p;
    ResolveBitrates(s, p);
    EXPECT_EQ(std::pair(p.videoQuality, p.audioBitrate), std::pair(22, 160));
    EXPECT_EQ(streamCodecs(s), (StreamCodecs{VideoCodec::H264, AudioCodec::Aac}));
    EXPECT_EQ(std::pair(s.mp4Resolution, s.mp4FrameRate), std::pair(0, 0));

    s.outputFormat = FormatDvd;
    SaveOptions(dir.dir(), s);
    const std::string saved = readText(dir.dir() + "option.ini");
    EXPECT_EQ(saved.substr(0, old.size()), old);
    EXPECT_EQ(saved.substr(old.size()),
              "MP4 quality=3\nMP4 video codec=0\nMP4 audio codec=0\nMKV video codec=0\nMKV audio codec=0\n"
              "WebM video codec=0\nWebM audio codec=0\nMP4 resolution=0\nMP4 frame rate=0\n"
              "Simultaneous conversions=" + std::to_string(DefaultSimultaneousConversions()) + "\n"
              "MP4 copy video=0\nMP4 copy audio=0\nMP4 size limit=0\nEven loudness=0\n"
              "M4A quality=3\nMP3 quality=2\nFLAC compression level=5\nOpus quality=3\nEvery sound track=0\n");
}

// The copy settings came after the MP4 family's keys: a file without them
// loads them off, and each key is read on its own.
TEST(OptionFile, StreamCopyKeysLoadOffWhenMissing)
{
    TempFolder dir;
    const std::string before =
        "[Destinate]\nOutput format=10\nMP4 quality=5\nMP4 video codec=1\nSimultaneous conversions=2\n";
    struct Case {
        std::string extra;
        int32_t video, audio;
    };
    const Case cases[] = {{"", 0, 0},
                          {"MP4 copy video=1\n", 1, 0},
                          {"MP4 copy audio=1\n", 0, 1},
                          {"MP4 copy audio=1\nMP4 copy video=1\n", 1, 1},
                          {"MP4 copy video=7\nMP4 copy audio=junk\n", 7, 0}};
    for (const Case& c : cases) {
        writeText(dir.dir() + "option.ini", before + c.extra);
        OutputSettings s;
        s.mp4CopyVideo = s.mp4CopyAudio = 5;
        std::string version;
        LoadOptions(dir.dir(), s, version);
        EXPECT_EQ(std::pair(s.mp4CopyVideo, s.mp4CopyAudio), std::pair(c.video, c.audio)) << c.extra;
        EXPECT_EQ(std::pair(s.mp4Quality, s.mp4VideoCodec), std::pair(5, 1));
        EXPECT_EQ(s.simultaneousConversions, 2);
    }
    EXPECT_EQ(OutputSettings().mp4CopyVideo, 0);
    EXPECT_EQ(OutputSettings().mp4CopyAudio, 0);
}

// Even loudness came after the size limit: off when missing, any other
// number on, and it keeps its place after the limit when saved.
TEST(OptionFile, EvenLoudnessKeyLoadsOffWhenMissingAndSavesLast)
{
    TempFolder dir;
    const std::string before = "[Destinate]\nVolume=27\nMP4 copy audio=1\n";
    const std::pair<std::string, int32_t> cases[] = {
        {"", 0}, {"Even loudness=1\n", 1}, {"Even loudness=0\n", 0}, {"Even loudness=3\n", 3}, {"Even loudness=x\n", 0}};
    for (const auto& [extra, expected] : cases) {
        writeText(dir.dir() + "option.ini", before + extra);
        OutputSettings s;
        s.evenLoudness = 5;
        std::string version;
        LoadOptions(dir.dir(), s, version);
        EXPECT_EQ(s.evenLoudness, expected) << extra;
        EXPECT_EQ(std::pair(s.volume, s.mp4CopyAudio), std::pair(27, 1)) << extra;
    }
    EXPECT_EQ(OutputSettings().evenLoudness, 0);

    TempFolder fresh;
    OutputSettings on;
    on.evenLoudness = 1;
    SaveOptions(fresh.dir(), on);
    const std::string saved = readText(fresh.dir() + "option.ini");
    EXPECT_NE(saved.find("MP4 size limit=0\nEven loudness=1\nM4A quality="), std::string::npos) << saved;
    OutputSettings loaded;
    std::string version;
    LoadOptions(fresh.dir(), loaded, version);
    EXPECT_EQ(loaded.evenLoudness, 1);
}

// The size limit came after the copy keys: a file without it loads it off;
// only the MP4 family with a value in 1..100000 asks for a limit.
TEST(OptionFile, SizeLimitLoadsOffWhenMissingAndAppliesToTheMp4FamilyOnly)
{
    TempFolder dir;
    struct Case {
        std::string text;
        int32_t loaded;
        int32_t limit;  // what a conversion asks for
    };
    const Case cases[] = {
        {"Output format=10\nMP4 copy audio=1\n", 0, 0},
        {"Output format=10\nMP4 size limit=25\n", 25, 25},
        {"Output format=12\nMP4 size limit=100000\n", 100000, 100000},
        {"Output format=11\nMP4 size limit=100001\n", 100001, 0},
        {"Output format=11\nMP4 size limit=-3\n", -3, 0},
        {"Output format=11\nMP4 size limit=8 MB\n", 8, 8},
        {"Output format=7\nMP4 size limit=25\n", 25, 0},
    };
    for (const Case& c : cases) {
        writeText(dir.dir() + "option.ini", "[Destinate]\n" + c.text);
        OutputSettings s;
        s.mp4SizeLimit = 77;
        std::string version;
        LoadOptions(dir.dir(), s, version);
        EXPECT_EQ(s.mp4SizeLimit, c.loaded) << c.text;
        EXPECT_EQ(sizeLimitMb(s), c.limit) << c.text;
        EXPECT_EQ(s.mp4CopyAudio, c.text.find("copy audio=1") != std::string::npos ? 1 : 0);
    }
    EXPECT_EQ(OutputSettings().mp4SizeLimit, 0);
}

// Copying the sound applies to the MP4 family and the sound-only formats,
// the picture's to the MP4 family alone; the size limit to both but FLAC.
TEST(OutputSettings, WhereCopyAndTheSizeLimitApply)
{
    for (int32_t format = -1; format <= kFormatCount; ++format) {
        const bool mp4Family = format >= FormatMp4 && format <= FormatWebm;
        const bool sound = format >= FormatM4a && format <= FormatOpus;
        EXPECT_EQ(soundOnly(format), sound) << format;
        EXPECT_EQ(streamCopyApplies(format), mp4Family || sound) << format;
        EXPECT_EQ(videoCopyApplies(format), mp4Family) << format;
        EXPECT_EQ(sizeLimitApplies(format), mp4Family || (sound && format != FormatFlac)) << format;
        OutputSettings s = withFormat(format);
        s.mp4SizeLimit = 25;
        EXPECT_EQ(sizeLimitMb(s), sizeLimitApplies(format) ? 25 : 0) << format;
    }
}

// The sound-only formats' keys came last: an older file loads today's
// defaults (M4A at 192 kbit/s, MP3 V2, FLAC level 5, Opus at 128 kbit/s);
// each is read on its own, and a level outside LAME's or FLAC's scale asks
// for the default.
TEST(OptionFile, SoundOnlyKeysLoadTheirDefaultsWhenMissing)
{
    TempFolder dir;
    struct Case {
        std::string extra;
        int32_t m4a, mp3, flac, opus;
        int32_t lameLevel, flacLevel;
    };
    const Case cases[] = {
        {"", 3, 2, 5, 3, 2, 5},
        {"MP3 quality=0\n", 3, 0, 5, 3, 0, 5},
        {"FLAC compression level=8\nM4A quality=5\n", 5, 2, 8, 3, 2, 8},
        {"Opus quality=6\nMP3 quality=10\nFLAC compression level=-1\n", 3, 10, -1, 6, 2, 5},
        {"MP3 quality=junk\nFLAC compression level=9\n", 3, 0, 9, 3, 0, 5},
        {"Every sound track=1\n", 3, 2, 5, 3, 2, 5},
    };
    for (const Case& c : cases) {
        writeText(dir.dir() + "option.ini", "[Destinate]\nOutput format=14\nEven loudness=1\n" + c.extra);
        OutputSettings s;
        s.m4aQuality = s.mp3Quality = s.flacLevel = s.opusQuality = s.everySoundTrack = 7;
        std::string version;
        LoadOptions(dir.dir(), s, version);
        EXPECT_EQ(std::tuple(s.m4aQuality, s.mp3Quality, s.flacLevel, s.opusQuality),
                  std::tuple(c.m4a, c.mp3, c.flac, c.opus)) << c.extra;
        EXPECT_EQ(std::pair(lameVbrLevel(s), flacCompressionLevel(s)), std::pair(c.lameLevel, c.flacLevel)) << c.extra;
        EXPECT_EQ(std::pair(s.outputFormat, s.evenLoudness), std::pair(int32_t(FormatMp3), 1));
        EXPECT_EQ(s.everySoundTrack, c.extra.find("Every sound track=1") != std::string::npos ? 1 : 0);
    }
    OutputSettings s = withFormat(FormatM4a);
    EncodeParameters p;
    ResolveBitrates(s, p);
    EXPECT_EQ(p.audioBitrate, 192);
    s.outputFormat = FormatOpus;
    ResolveBitrates(s, p);
    EXPECT_EQ(p.audioBitrate, 128);
    // No picture to size or time.
    s.aviResolution = s.mp4Resolution = 10;
    ResolveFrameSize(s, p);
    EXPECT_EQ(std::pair(p.targetWidth, p.targetHeight), std::pair(0, 0));
}

TEST(OutputSettings, Mp4FamilyCodecsAndConstantQuality)
{
    using V = VideoCodec;
    using A = AudioCodec;
    struct Row {
        int32_t format;
        std::vector<V> videos;
        std::vector<A> audios;
    };
    const Row rows[] = {
        {FormatMp4, {V::H264, V::H265, V::Av1}, {A::Aac, A::Mp3}},
        {FormatMkv, {V::H265, V::H264, V::Av1, V::Vp9}, {A::Aac, A::Opus, A::Ac3}},
        {FormatWebm, {V::Vp9, V::Av1}, {A::Opus, A::Vorbis}},
        {FormatAvi, {}, {}},
        {FormatM4a, {}, {}},
        {17, {}, {}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(std::vector<V>(videoCodecList(r.format).begin(), videoCodecList(r.format).end()), r.videos);
        EXPECT_EQ(std::vector<A>(audioCodecList(r.format).begin(), audioCodecList(r.format).end()), r.audios);
        OutputSettings s = withFormat(r.format);
        if (r.videos.empty()) {
            EXPECT_FALSE(streamCodecs(s)) << r.format;
            continue;
        }
        // Each format's own fields pick; an index outside the list takes the first.
        s.mp4VideoCodec = s.mkvVideoCodec = s.webmVideoCodec = int32_t(r.videos.size()) - 1;
        s.mp4AudioCodec = s.mkvAudioCodec = s.webmAudioCodec = int32_t(r.audios.size()) - 1;
        EXPECT_EQ(streamCodecs(s), (StreamCodecs{r.videos.back(), r.audios.back()})) << r.format;
        s.mp4VideoCodec = s.mkvVideoCodec = s.webmVideoCodec = int32_t(r.videos.size());
        s.mp4AudioCodec = s.mkvAudioCodec = s.webmAudioCodec = -1;
        EXPECT_EQ(streamCodecs(s), (StreamCodecs{r.videos.front(), r.audios.front()})) << r.format;
    }

    // Each codec's scale falls as the presets rise (higher quality), and the
    // default preset is H.264's CRF 22.
    for (V codec : {V::H264, V::H265, V::Av1, V::Vp9}) {
        for (int32_t preset = 1; preset < 7; ++preset)
            EXPECT_LT(constantQuality(codec, preset), constantQuality(codec, preset - 1));
        EXPECT_EQ(constantQuality(codec, -1), -1);
        EXPECT_EQ(constantQuality(codec, 7), -1);
    }
    EXPECT_EQ(constantQuality(V::H264, OutputSettings().mp4Quality), 22);
    OutputSettings s = withFormat(FormatMkv);  // H.265 first
    s.mp4Quality = 0;
    EncodeParameters p;
    ResolveBitrates(s, p);
    EXPECT_EQ(std::pair(p.videoQuality, p.audioBitrate), std::pair(32, 96));
    s.mp4Quality = 7;  // outside: leaves both as they were
    ResolveBitrates(s, p);
    EXPECT_EQ(std::pair(p.videoQuality, p.audioBitrate), std::pair(32, 96));
}

TEST(OptionFile, SaveIntoAMissingFolderIsSilent)
{
    TempFolder dir;
    SaveOptions(dir.dir() + "missing/", OutputSettings());
    OutputSettings s;
    std::string version;
    LoadOptions(dir.dir() + "missing/", s, version);
    EXPECT_EQ(s, OutputSettings());
}

TEST(OptionFile, FolderWithBlankEndsRoundTrips)
{
    TempFolder dir;
    OutputSettings s;
    s.outputFolder = " /odd folder/ ";
    SaveOptions(dir.dir(), s);
    OutputSettings loaded;
    std::string version;
    LoadOptions(dir.dir(), loaded, version);
    EXPECT_EQ(loaded.outputFolder, s.outputFolder);
}
