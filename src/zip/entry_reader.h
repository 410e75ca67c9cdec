// Streams the uncompressed bytes of one entry, checking method, sizes and
// CRC-32 as it goes.
#pragma once

#include "zip/zip_reader.h"

#include <cstddef>
#include <functional>

namespace tarvex {

// Receives consecutive pieces of the entry; answers false to stop.
using ChunkSink = std::function<bool(const unsigned char* data, std::size_t size)>;

// True when the entry is stored or deflated, not encrypted, its data sits
// where its local header says, inflates to exactly its declared size (never
// more is produced) and matches its CRC-32.
bool ReadEntryData(const ZipReader& reader, const EntryHeader& entry, const ChunkSink& sink);

} // namespace tarvex
