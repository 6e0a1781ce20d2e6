#pragma once
// The encoder's report channel: a connected pair of Unix stream sockets. The
// encoder writes "1824 <code> <value>\n" and then blocks until it reads one
// line "<result>\n" back. These are the pure halves: formatting and parsing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelvo {

constexpr uint32_t kEncoderReportMessage = 0x720;  // 1824

// Report codes.
constexpr uint32_t kReportDuration = 1;
constexpr uint32_t kReportWidth = 2;
constexpr uint32_t kReportHeight = 3;
constexpr uint32_t kReportFrameRate = 4;  // frames per second x 10,000,000
constexpr uint32_t kReportPosition = 6;
// Before a conversion starts: something of the source that the output does
// not keep. The value is the kind x 65536 + the stream's index in the source.
constexpr uint32_t kReportLeftOut = 7;
// A probe of several files: the reports that follow, up to the next of
// these, are of the file with this index in the argument string (0 for the
// first). A stop in its answer ends the probe before that file.
constexpr uint32_t kReportProbeFile = 8;

enum class LeftOutKind : int32_t {
    PictureSubtitles = 1,  // the output format holds no picture subtitles
    SoundTrack = 2,        // a sound no decoder knows
    Subtitles = 3,         // subtitles of a kind the format cannot take
    Font = 4,              // an attached font the format holds no place for
    Attachment = 5,        // any other attached file, likewise
    Cover = 6,             // a cover picture
    CommentMark = 7,       // a track's commentary flag, which the format has no flag for
    NotLevelled = 8,       // a sound too short to measure for even loudness
    OtherSoundTrack = 9,   // a sound track beside the one a sound-only file keeps
};
struct LeftOutItem {
    LeftOutKind kind = LeftOutKind::SoundTrack;
    int32_t stream = 0;
    bool operator==(const LeftOutItem&) const = default;
};
int32_t leftOutValue(const LeftOutItem& item);
std::optional<LeftOutItem> parseLeftOut(int32_t value);  // nullopt for a kind not known

// Result of a report: 1 asks the encoder to stop.
constexpr int32_t kResultContinue = 0;
constexpr int32_t kResultStop = 1;

struct Report {
    uint32_t code = 0;
    int32_t value = 0;
    bool operator==(const Report&) const = default;
};

std::string formatReport(const Report& r);  // with the trailing "\n"
std::string formatResult(int32_t result);   // with the trailing "\n"

// One line without its "\n". nullopt for anything that is not exactly a
// report of message 1824 with an unsigned 32-bit code and a signed 32-bit value.
std::optional<Report> parseReport(std::string_view line);
std::optional<int32_t> parseResult(std::string_view line);

// Splits complete lines off the front of a receive buffer; a partial line
// stays in the buffer for the next read.
class LineBuffer {
public:
    void append(std::string_view bytes) { buffer_.append(bytes); }
    std::optional<std::string> nextLine();
    size_t pending() const { return buffer_.size(); }

private:
    std::string buffer_;
};

}  // namespace quelvo
