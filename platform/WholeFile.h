#pragma once
// Whole files read and written at once. A file is only ever replaced
// whole: the new text goes to a temporary file in the same folder, is
// flushed to the disk and renamed over the old one, so that after a crash
// or a power loss the name holds the old text or the new one.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace quelvo {

enum class ReadResult { Ok, Missing, Failed };

// Missing only when the file (or a folder of its path) does not exist.
ReadResult readWholeFile(const std::string& path, std::string& text);

// All of data, going on after interruptions. False on a failed write.
bool writeFully(int fd, std::string_view data);

// A link's target is replaced, not the link; an existing file keeps its
// permissions and, where the rights allow, its owner; a new one gets
// newFileMode (less the umask). The folder is flushed too. A failure at any
// step leaves the old file as it was and returns false.
bool replaceFile(std::string path, std::string_view text, mode_t newFileMode = 0666);

}  // namespace quelvo
