#pragma once
// What a probe found, kept for the same file until it changes: a file is
// probed when it is added and again when it is converted, and the second
// probe then costs neither the reading nor the loading of libavformat.
//
// Entries live in the user's runtime folder ($XDG_RUNTIME_DIR/quelvo-probes),
// private and emptied at logout; without one nothing is kept. An entry holds
// for a path only while the file has the same device, inode, size, change and
// modification times, and only when the file had last changed well before it
// was probed: a change in the same clock tick as the probe cannot go unseen.

#include <optional>
#include <string>

#include "encoder/probe/SourceInfo.h"

namespace brantixenc {

// The probe of a readable file, from its entry or by probing (and then kept).
// An unreadable file is always probed again and never kept.
SourceInfo probeSourceKept(const std::string& path);

// The parts, for tests: the folder in use ("" when none), an entry's lookup
// and its writing.
std::string probeCacheFolder();
std::optional<SourceInfo> keptProbe(const std::string& folder, const std::string& path);
void keepProbe(const std::string& folder, const std::string& path, const SourceInfo& info, double probedAt);

}  // namespace brantixenc
