#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "encoding/ParallelBatch.h"
#include "encoding/RunMemory.h"
#include "settings/OutputSettings.h"

using namespace quelvo;

namespace {

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

// Index of a frame size or codec in the format's lists, as the combo boxes hold them.
int32_t sizeIndex(int32_t format, int32_t width, int32_t height)
{
    const auto table = frameSizeTable(format);
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].width == width && table[i].height == height)
            return static_cast<int32_t>(i);
    ADD_FAILURE() << "no " << width << "x" << height;
    return 0;
}
int32_t codecIndex(int32_t format, VideoCodec codec)
{
    const auto list = videoCodecList(format);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == codec)
            return static_cast<int32_t>(i);
    ADD_FAILURE() << "codec not offered";
    return 0;
}

OutputSettings mp4Family(int32_t format, VideoCodec codec, int32_t width, int32_t height)
{
    OutputSettings s;
    s.outputFormat = format;
    const int32_t c = codecIndex(format, codec);
    (format == FormatMp4 ? s.mp4VideoCodec : format == FormatMkv ? s.mkvVideoCodec : s.webmVideoCodec) = c;
    s.mp4Resolution = width == 0 ? 0 : sizeIndex(format, width, height);
    return s;
}

// The most runs a batch of these rows has going at once when every run
// lasts as long as the others: rows start in list order whenever the slots
// and the memory allow, and the oldest run ends first.
int mostAtOnce(const std::vector<uint64_t>& memory, int simultaneous, std::optional<uint64_t> available)
{
    std::vector<ParallelBatch::Row> rows;
    for (size_t i = 0; i < memory.size(); ++i)
        rows.push_back({10.0, "/out/" + std::to_string(i) + ".mp4", memory[i]});
    RunState run;
    ParallelBatch batch(std::move(rows), simultaneous, run, 10.0 * double(memory.size()),
                        available ? RunMemoryBudget(*available) : 0);
    std::vector<int> going;
    int most = 0;
    while (!batch.over()) {
        for (int row; (row = batch.startNext()) >= 0;)
            going.push_back(row);
        most = std::max(most, static_cast<int>(going.size()));
        if (going.empty())
            break;  // nothing runs and nothing starts: a stuck batch
        batch.finish(going.front(), ParallelBatch::Outcome::Succeeded);
        going.erase(going.begin());
    }
    EXPECT_TRUE(batch.over());
    EXPECT_TRUE(batch.failedRows().empty());
    return most;
}

}  // namespace

// The estimate follows the measured 4K peaks (a little above them)
// and grows with the pixels decoded and encoded.
TEST(RunMemory, EstimateByFrameSizeAndCodec)
{
    struct Case {
        const char* what;
        OutputSettings settings;
        int32_t sourceWidth, sourceHeight;
        double atLeastGB, atMostGB;
    };
    OutputSettings avi;  // AVI at Original size
    OutputSettings dvd;
    dvd.outputFormat = FormatDvd;
    const Case cases[] = {
        {"4K H.264", mp4Family(FormatMp4, VideoCodec::H264, 3840, 2160), 3840, 2160, 1.0, 1.2},
        {"4K H.265", mp4Family(FormatMkv, VideoCodec::H265, 3840, 2160), 3840, 2160, 1.2, 1.4},
        {"4K AV1", mp4Family(FormatMp4, VideoCodec::Av1, 3840, 2160), 3840, 2160, 1.6, 1.8},
        {"4K VP9", mp4Family(FormatWebm, VideoCodec::Vp9, 3840, 2160), 3840, 2160, 1.2, 1.4},
        // Original size: the source's pixels are encoded.
        {"4K AV1 at Original", mp4Family(FormatWebm, VideoCodec::Av1, 0, 0), 3840, 2160, 1.6, 1.8},
        // A 4K source made small still decodes 4K frames.
        {"4K source to 640x480 H.264", mp4Family(FormatMp4, VideoCodec::H264, 640, 480), 3840, 2160, 0.33, 0.36},
        {"1080p H.264", mp4Family(FormatMp4, VideoCodec::H264, 1920, 1080), 1920, 1080, 0.35, 0.36},
        // The older codecs are counted as H.264 (they need less).
        {"4K source to AVI at Original", avi, 3840, 2160, 1.0, 1.2},
        {"DVD from 1080p", dvd, 1920, 1080, 0.18, 0.19},
    };
    for (const Case& c : cases) {
        const double gb = double(EstimatedRunMemory(c.settings, c.sourceWidth, c.sourceHeight)) / 1e9;
        EXPECT_GE(gb, c.atLeastGB) << c.what;
        EXPECT_LE(gb, c.atMostGB) << c.what;
    }
}

// With a small stated memory the batch never has more runs going than
// three quarters of it holds, nor more than the setting; one always runs.
TEST(RunMemory, RunsSideBySideAreLimitedByMemoryAndSetting)
{
    const uint64_t av1At4K = EstimatedRunMemory(mp4Family(FormatMp4, VideoCodec::Av1, 3840, 2160), 3840, 2160);
    const uint64_t h264At4K = EstimatedRunMemory(mp4Family(FormatMp4, VideoCodec::H264, 3840, 2160), 3840, 2160);
    OutputSettings avi;
    avi.aviResolution = sizeIndex(FormatAvi, 640, 480);
    const uint64_t aviSd = EstimatedRunMemory(avi, 640, 480);
    struct Case {
        const char* what;
        std::vector<uint64_t> rows;
        int simultaneous;
        std::optional<uint64_t> available;
        int most;
    };
    const std::vector<uint64_t> eightAv1(8, av1At4K);
    const Case cases[] = {
        // 16 GB machine with 14 GiB free: 10.5 GiB for runs of 1.70 GB.
        {"8 x 4K AV1, 14 GiB", eightAv1, 8, 14 * kGiB, 6},
        {"8 x 4K AV1, 4 GiB", eightAv1, 8, 4 * kGiB, 1},
        {"8 x 4K AV1, 5 GiB", eightAv1, 8, 5 * kGiB, 2},
        {"8 x 4K H.264, 5 GiB", std::vector<uint64_t>(8, h264At4K), 8, 5 * kGiB, 3},
        // Less memory than one run takes: one at a time, never none.
        {"4K AV1, 512 MiB", eightAv1, 8, kGiB / 2, 1},
        // Small clips: the setting is the limit.
        {"8 x AVI 640x480, 4 GiB", std::vector<uint64_t>(8, aviSd), 8, 4 * kGiB, 8},
        {"8 x AVI 640x480, 4 GiB, setting 3", std::vector<uint64_t>(8, aviSd), 3, 4 * kGiB, 3},
        {"8 x 4K AV1, setting 1", eightAv1, 1, 64 * kGiB, 1},
        // Mixed, in list order: the second large run waits for the first,
        // the small clips behind it then run beside it.
        {"two 4K AV1 then two AVI 640x480, 4 GiB", {av1At4K, av1At4K, aviSd, aviSd}, 8, 4 * kGiB, 3},
        // No figure (no /proc/meminfo): the setting alone.
        {"8 x 4K AV1, memory unknown", eightAv1, 8, std::nullopt, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mostAtOnce(c.rows, c.simultaneous, c.available), c.most) << c.what;
}

TEST(RunMemory, MemAvailableFromProcMeminfo)
{
    const std::string real =
        "MemTotal:       24576000 kB\n"
        "MemFree:        20000000 kB\n"
        "MemAvailable:   22000000 kB\n"
        "Buffers:          100000 kB\n";
    struct Case {
        std::string text;
        std::optional<uint64_t> bytes;
    };
    const Case cases[] = {
        {real, 22000000ull * 1024},
        {"MemAvailable: 4 kB", 4096},
        {"MemTotal: 1 kB\nMemAvailable:0 kB\n", 0},
        // Kernels before 3.14 have no MemAvailable.
        {"MemTotal:       24576000 kB\nMemFree:        20000000 kB\n", std::nullopt},
        {"", std::nullopt},
        {"XMemAvailable: 5 kB\n", std::nullopt},
        {"MemAvailable: lots\n", std::nullopt},
        {"MemAvailable: 5 MB\n", std::nullopt},
        {"MemAvailable: 99999999999999999999 kB\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseMemAvailable(c.text), c.bytes) << c.text;
}
