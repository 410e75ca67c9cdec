// The cheapest chain of Deflate blocks for one file, taken from several
// streams of it. A block's matches reach only into the bytes before it,
// which every stream of the file shares, so a block of one stream may follow
// a block of another wherever the first ends at the offset where the second
// begins. Each block is also written again with its best code where that is
// shorter (block_encoder).
#pragma once

#include "deflate/deflate_blocks.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tarvex {

struct ChainSource {
    std::string_view stream;     // a raw Deflate stream of the file
    const ParsedDeflate* parsed; // ParseDeflate of it; its output is the file
};

struct ChainSummary {
    std::size_t blocks = 0;        // blocks in the chain
    std::size_t recodedBlocks = 0; // of which written with a new code
    std::size_t sourcesUsed = 0;   // streams that gave at least one block
};

// The chain as a raw Deflate stream; `size` is the file's length. Every
// source must decode to the same bytes. Empty when there is no source, the
// file is empty, or `stopped`, asked now and then, says to give up.
std::string BuildBlockChain(std::span<const ChainSource> sources, std::string_view data,
                            ChainSummary* summary = nullptr,
                            const std::function<bool()>& stopped = {});

} // namespace tarvex
