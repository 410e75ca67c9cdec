// One archive's outcome as a JSON object on one line, for other tools.
#pragma once

#include "worker/worker_observer.h"

#include <string>
#include <string_view>

namespace tarvex {

// A JSON string literal. Valid UTF-8 passes through; quotes, backslashes and
// control characters are escaped; a byte that is not part of valid UTF-8
// becomes \udcXX (the byte XX, as Python's "surrogateescape" reads it back).
std::string JsonString(std::string_view bytes);

// {"path":..., "queue_index":n (the archive's place in the queue, from 0;
// not for a path named that was not queued), "status":..., "bytes_before":..., "bytes_after":...,
//  "saved":..., "winners":{"ORG":n, ...}, "seconds":..., "dry_run":...}
// with "deep_saved":n, "deep_entries":[{"name":..., "kind":"PNG"}, ...]
// after "winners" in the deep mode, plus "message" when the archive failed, or was skipped with a
// reason. No line feed at the end.
std::string JsonRow(const ArchiveReport& report, bool dryRun);

} // namespace tarvex
