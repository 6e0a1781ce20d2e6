#pragma once
// Reads a source file's media values with libavformat, inside the process:
// starting ffprobe as a process costs most of the time a probe may take.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encoder/probe/SourceInfo.h"

namespace brantixenc {

SourceInfo probeSource(const std::string& path);

// The bytes of a written file's picture, from its packets (a size-limit try
// is corrected by what its picture really took); -1 when it cannot be read.
int64_t pictureBytes(const std::string& path);

// Writes the attached picture of a source's stream (a cover) to a file, as
// its bytes are; fills an empty mimeType from its codec. False when the
// stream holds no such picture or the file cannot be written.
bool saveAttachedPicture(const std::string& path, int stream, const std::string& to, std::string* mimeType);

// Where a source's length comes from: the container's word, the packets read
// from the start, or the packets of the file's last megabytes.
enum class LengthSource { Container, ReadThrough, Tail };

// What the container says about its times and its length.
struct LengthClues {
    bool rawStream = false;          // an elementary stream, whose times the parser makes up
    bool durationKnown = false;      // the container gives a length at all
    bool estimatedFromBitrate = false;
    bool timesRestart = false;       // pieces joined end to end, each starting its clock again
    int64_t size = -1;               // bytes; below 0 when unknown
    bool byteSeek = false;           // a byte position can be sought
};
LengthSource lengthSource(const LengthClues& clues);

// The times of a stream sampled at rising byte positions go back: the file
// is pieces joined end to end whose clocks start again.
bool timesRestart(const std::vector<double>& sampledSeconds);

// The shown length of a video stream from its packets in file order. Each
// step between two decoding times counts; a step back or a jump of more
// than a few seconds is where a piece was joined on and counts one frame,
// as does a packet without a time.
class PlayedLength {
public:
    explicit PlayedLength(double frameSeconds) : frame_(frameSeconds) {}
    void add(std::optional<double> at, double durationSeconds = 0);
    double seconds() const;
    int packets() const { return packets_; }

private:
    double frame_;
    double total_ = 0;
    double lastDuration_ = 0;
    std::optional<double> last_;
    int packets_ = 0;
};

}  // namespace brantixenc
