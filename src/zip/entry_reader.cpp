/*
 * Decodes one entry's stored or Deflate data on demand for EntryStream and ReadEntryData. The
 * Decoder checks the entry in its constructor; when a check fails, failed_ stays set and every
 * Read gives nothing. Otherwise each Read pulls input from the ZipReader at offset_, copies or
 * inflates it into the caller's buffer and folds the bytes into a running CRC-32. The entry's end
 * is reported as a 0-byte read, given only after the size and CRC checks pass. ReadEntryData
 * drives a stream to that end, handing each piece to a sink.
 */
#include "zip/entry_reader.h"

#include "foundation/zlib_coders.h"

#include <vector>

namespace tarvex {

namespace {

constexpr std::size_t ChunkSize = 1 << 16;

} // namespace

// One entry's data as it is read: where the next input lies, what is left
// of both sizes, the CRC-32 so far.
class EntryStream::Decoder {
  public:
    Decoder(const ZipReader& reader, const EntryHeader& entry) : reader_(reader), entry_(entry) {
        // The checks run in order and each sets problem_ before it can return, so the first
        // failing one is what Problem reports; the provisional Damaged covers a stored entry whose
        // two sizes differ and an inflater that is not ready.
        if ((entry.flags & FlagEncrypted) != 0 || entry.method == MethodAes) {
            problem_ = EntryProblem::Encrypted;
            return;
        }
        if (entry.method != MethodStored && entry.method != MethodDeflate) {
            problem_ = EntryProblem::Method;
            return;
        }
        problem_ = EntryProblem::Damaged;
        if (entry.method == MethodStored && entry.compressedSize != entry.uncompressedSize)
            return;
        const auto offset = reader.DataOffset(entry);
        if (!offset)
            problem_ = EntryProblem::LocalHeader;
        if (!offset || (entry.method == MethodDeflate && !inflater_.Ready()))
            return;
        problem_ = EntryProblem::None;
        offset_ = *offset;
        inputLeft_ = entry.compressedSize;
        outputLeft_ = entry.uncompressedSize;
        crc_ = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
        input_.resize(ChunkSize);
        // Only here does failed_ become false, so a stream whose checks failed never reads.
        failed_ = false;
    }

    std::optional<std::size_t> Read(unsigned char* buffer, std::size_t room) {
        if (failed_ || room == 0)
            return std::nullopt;
        const std::optional<std::size_t> produced =
            entry_.method == MethodStored ? ReadStored(buffer, room) : ReadDeflated(buffer, room);
        if (!produced) {
            failed_ = true;
            return std::nullopt;
        }
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, buffer, *produced));
        // The CRC is compared only on the empty read that marks the end, when every byte has been
        // folded in; the caller then gets nothing in place of the 0.
        if (*produced == 0 && crc_ != entry_.crc32) {
            failed_ = true;
            problem_ = EntryProblem::CrcMismatch;
            return std::nullopt;
        }
        return produced;
    }

    EntryProblem Problem() const { return problem_; }

  private:
    // The constructor found both sizes equal, so copying compressedSize bytes gives exactly the
    // declared output; once inputLeft_ is 0 this returns 0, the end.
    std::optional<std::size_t> ReadStored(unsigned char* buffer, std::size_t room) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(inputLeft_, room));
        if (piece > 0 && !reader_.ReadAt(buffer, piece, offset_))
            return Fail(EntryProblem::Truncated);
        offset_ += piece;
        inputLeft_ -= piece;
        return piece;
    }

    std::optional<std::size_t> ReadDeflated(unsigned char* buffer, std::size_t room) {
        z_stream& stream = inflater_.Stream();
        while (!ended_) {
            if (stream.avail_in == 0) {
                if (inputLeft_ == 0) // the stream wants more than the entry holds
                    return Fail(EntryProblem::Truncated);
                const std::size_t piece =
                    static_cast<std::size_t>(std::min<std::uint64_t>(inputLeft_, ChunkSize));
                if (!reader_.ReadAt(input_.data(), piece, offset_))
                    return Fail(EntryProblem::Truncated);
                offset_ += piece;
                inputLeft_ -= piece;
                stream.next_in = input_.data();
                stream.avail_in = static_cast<uInt>(piece);
            }
            // Never ask for more than the declared size: a bomb stops here.
            const std::size_t ask = static_cast<std::size_t>(
                std::min<std::uint64_t>({outputLeft_ + 1, room, ChunkSize}));
            stream.next_out = buffer;
            stream.avail_out = static_cast<uInt>(ask);
            const int status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END)
                return Fail(EntryProblem::Damaged);
            ended_ = status == Z_STREAM_END;
            const std::size_t produced = ask - stream.avail_out;
            // The one spare byte in ask makes excess output visible: with outputLeft_ 0, ask is 1,
            // and a stream that still yields a byte fails here as Damaged.
            if (produced > outputLeft_)
                return Fail(EntryProblem::Damaged);
            outputLeft_ -= produced;
            // A call can consume input and give no output; the loop then feeds more input, because
            // returning 0 would be taken as the end.
            if (produced > 0)
                return produced;
        }
        // The end: every declared byte given and every input byte used.
        if (outputLeft_ != 0)
            return Fail(EntryProblem::Truncated); // the stream ended before the declared size
        // Compressed bytes left after the stream ended, whether unread in the file or still in the
        // z_stream, mean the data does not match its declared size.
        if (inputLeft_ != 0 || stream.avail_in != 0)
            return Fail(EntryProblem::Damaged);
        return std::size_t{0};
    }

    std::nullopt_t Fail(EntryProblem problem) {
        problem_ = problem;
        return std::nullopt;
    }

    const ZipReader& reader_;
    const EntryHeader& entry_;
    RawInflater inflater_;
    std::vector<unsigned char> input_;
    std::uint64_t offset_ = 0;
    std::uint64_t inputLeft_ = 0;
    std::uint64_t outputLeft_ = 0;
    std::uint32_t crc_ = 0;
    bool ended_ = false;
    bool failed_ = true;
    EntryProblem problem_ = EntryProblem::None;
};

EntryStream::EntryStream(const ZipReader& reader, const EntryHeader& entry)
    : decoder_(std::make_unique<Decoder>(reader, entry)) {}

EntryStream::~EntryStream() = default;

EntryProblem EntryStream::Problem() const {
    return decoder_->Problem();
}

std::optional<std::size_t> EntryStream::Read(unsigned char* buffer, std::size_t room) {
    return decoder_->Read(buffer, room);
}

bool ReadEntryData(const ZipReader& reader, const EntryHeader& entry, const ChunkSink& sink,
                   EntryProblem* problem) {
    EntryProblem ignored = EntryProblem::None;
    EntryProblem& said = problem ? *problem : ignored;
    EntryStream stream(reader, entry);
    // One ChunkSize buffer is reused for every piece, so the sink must copy whatever it keeps
    // before returning.
    std::vector<unsigned char> piece(ChunkSize);
    for (;;) {
        const auto got = stream.Read(piece.data(), piece.size());
        if (!got) {
            said = stream.Problem();
            return false;
        }
        if (*got == 0)
            return true;
        if (!sink(piece.data(), *got)) {
            said = EntryProblem::StoppedBySink;
            return false;
        }
    }
}

} // namespace tarvex
