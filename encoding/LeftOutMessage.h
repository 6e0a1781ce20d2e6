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

// "" when every file kept everything. format: the batch's output format.
std::string LeftOutMessage(const std::vector<LeftOutFile>& files, int32_t format);

}  // namespace quelvo
