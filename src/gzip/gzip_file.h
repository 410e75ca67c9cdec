// The gzip container: a file of one or more members, each a header, a raw
// Deflate stream and a trailer (CRC-32, size), perhaps followed by zeros
// (tape-style padding). Reading lists the members' streams and their
// content; rebuilding writes the same file with other streams, every other
// byte kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

struct GzipMember {
    std::size_t headerStart = 0; // the member's first byte
    std::size_t streamStart = 0; // the first byte after its header
    std::size_t streamEnd = 0;   // the first byte of its trailer
    std::string content;         // what the stream decodes to
};

struct GzipFile {
    std::vector<GzipMember> members;
    std::size_t paddingStart = 0; // zeros from here to the end
};

// Why a file is left as it is; None when it reads.
enum class GzipProblem {
    None,
    NotGzip,      // no gzip header at the start
    Unsupported,  // a method other than Deflate, or reserved flags set
    Bgzf,         // a blocked gzip file (extra subfield "BC"): indexes point into it
    Truncated,    // a member ends early
    Damaged,      // a stream that does not decode, or a trailer that does not match
    TrailingData, // bytes after the last member that are not zeros
    TooLarge,     // more content than `maxContent`
};

// True when `bytes` begins like a gzip file (1f 8b 08).
bool LooksLikeGzip(std::string_view bytes);

// Reads every member of `bytes`; `maxContent` bounds the content held.
// `sizes`, when given, are the members' content sizes as MeasureGzip found
// them: room made at once for each.
GzipProblem ReadGzip(std::string_view bytes, std::uint64_t maxContent, GzipFile& file,
                     const std::vector<std::uint64_t>& sizes = {});

// The content size of each member, measured by decoding it into a small
// window and holding none of it; `maxContent` bounds the sum. The members'
// trailers are not checked here (ReadGzip does): a size a trailer states is
// a claim, the count is what decoding will hold.
GzipProblem MeasureGzip(std::string_view bytes, std::uint64_t maxContent,
                        std::vector<std::uint64_t>& sizes);

// The file `original` (read as `file`) with member i's stream replaced by
// `streams[i]`: headers, trailers and padding stay byte for byte.
std::string RebuildGzip(std::string_view original, const GzipFile& file,
                        const std::vector<std::string>& streams);

// True when `rebuilt` (read as `rebuiltFile`) is `original` with other
// streams only: the same members in the same order, each with the same
// header and trailer bytes and the same content, and the same padding.
bool SameGzipButStreams(std::string_view original, const GzipFile& originalFile,
                        std::string_view rebuilt, const GzipFile& rebuiltFile);

} // namespace tarvex
