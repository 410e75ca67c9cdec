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

// Why an entry's data could not be read.
enum class EntryProblem {
    None,
    Encrypted,
    Method,        // neither stored nor Deflate
    LocalHeader,   // no local header where the record says, or one of another name
    Truncated,     // the data ends before the stream or the declared size does
    Damaged,       // the stream does not decode, or gives more than declared
    CrcMismatch,   // decoded whole, but the CRC-32 differs
    StoppedBySink, // the receiver answered false
};

// True when the entry is stored or deflated, not encrypted, its data sits
// where its local header says, inflates to exactly its declared size (never
// more is produced) and matches its CRC-32. `problem`, when given, says why not.
bool ReadEntryData(const ZipReader& reader, const EntryHeader& entry, const ChunkSink& sink,
                   EntryProblem* problem = nullptr);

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
    // Why the last Read gave nothing.
    EntryProblem Problem() const;

  private:
    class Decoder;
    std::unique_ptr<Decoder> decoder_;
};

} // namespace tarvex
