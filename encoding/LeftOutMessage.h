#pragma once
// What the outputs of a batch did not keep of their sources, in one message
// at the end of the batch.

#include <string>
#include <vector>

#include "protocol/ReportProtocol.h"

namespace quelvo {

struct LeftOutFile {
    std::string sourcePath;
    std::vector<LeftOutItem> items;
};

// The message in its three parts: a summary ("2 files could not keep
// everything:"), a line per thing left out, and a hint or nothing. Every
// part empty when every file kept everything. format: the batch's output
// format.
struct LeftOutText {
    std::string summary;
    std::vector<std::string> lines;
    std::string hint;
    bool operator==(const LeftOutText&) const = default;
};
LeftOutText LeftOutMessage(const std::vector<LeftOutFile>& files, int32_t format);

}  // namespace quelvo
