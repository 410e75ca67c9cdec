// Streams the uncompressed bytes of one entry, checking method, sizes and
// CRC-32 as it goes.
#pragma once

#include "zip/zip_reader.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

// Receives consecutive pieces of the entry; answers false to stop.
using ChunkSink = std::function<bool(const unsigned char* data, std::size_t size)>;

// True when the entry is stored or deflated, not encrypted, its data sits
// where its local header says, inflates to exactly its declared size (never
// more is produced) and matches its CRC-32.
bool ReadEntryData(const ZipReader& reader, const EntryHeader& entry, const ChunkSink& sink);

// The same reading, pulled piece by piece, so that two entries can be read
// side by side. The reader and the entry must outlive the stream.
class EntryStream {
  public:
    EntryStream(const ZipReader& reader, const EntryHeader& entry);
    ~EntryStream();
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    // Fills `buffer` with up to `room` next bytes of the entry; 0 at its end.
    // Nothing when the entry cannot be read or fails a check; the last piece
    // is only given once its CRC-32 and sizes have been found right.
    std::optional<std::size_t> Read(unsigned char* buffer, std::size_t room);

  private:
    class Decoder;
    std::unique_ptr<Decoder> decoder_;
};

} // namespace tarvex
