#pragma once
// Files the encoder writes besides its output. It writes a conversion under a
// temporary name in the output folder and renames it when complete; the
// program removes that file itself when the encoder was killed before it
// could clean up.

#include <string>

namespace quelvo {

// "<folder of outputPath>/.brantixenc-<pid>.part"
std::string encoderTemporaryPath(const std::string& outputPath, long pid);

// Removes the temporary files in the folder of outputPath whose encoder is
// no longer running: a file whose process lives belongs to a run still
// going (another window's), whatever batch it is part of.
void removeOrphanedTemporaries(const std::string& outputPath);

}  // namespace quelvo
