/*
 * Decodes a raw Deflate stream and records, for each block, where its bits lie, which output bytes
 * it produces and which literals and matches it holds. BitReader supplies bits least significant
 * first, and once it fails it stays failed. BuildTable turns code lengths into a one-level lookup
 * table that Decode reads. ParseDeflate reads each block header and hands the block to the stored,
 * fixed or dynamic reader; the coded readers append bytes to the output and symbols to the symbol
 * list. Any failure discards the whole parse.
 */
#include "deflate/deflate_blocks.h"

#include "deflate/deflate_tables.h"

#include <array>

namespace tarvex {

namespace {

using namespace deflate;

// Reads bits least significant first, never past the end of the input.
class BitReader {
  public:
    // The count is widened to 64 bits before multiplying by 8, so a large input cannot overflow
    // the bit total.
    explicit BitReader(std::string_view in) : in_(in), totalBits_(std::uint64_t{in.size()} * 8) {}

    std::uint64_t Position() const { return position_; }
    bool Failed() const { return failed_; }

    // Up to 25 bits; zero and Failed() when the input ends first.
    std::uint32_t Bits(unsigned count) {
        // Peek reads first; if the following Skip runs past the end, Failed is set and the caller
        // must check it.
        const std::uint32_t value = Peek(count);
        Skip(count);
        return value;
    }

    // The next `count` (up to 25) bits without taking them; missing bits
    // past the end read as zero.
    std::uint32_t Peek(unsigned count) const {
        std::uint32_t value = 0;
        const std::size_t byte = static_cast<std::size_t>(position_ >> 3);
        const unsigned shift = static_cast<unsigned>(position_ & 7);
        // Four bytes give 32 bits, and up to 7 are shifted away, which is why reads are capped at
        // 25 bits.
        for (std::size_t i = 0; i < 4 && byte + i < in_.size(); ++i)
            value |= std::uint32_t{static_cast<unsigned char>(in_[byte + i])} << (8 * i);
        value >>= shift;
        // Without this branch a count of 32 would shift 1u by its full width.
        return count >= 32 ? value : value & ((1u << count) - 1);
    }

    void Skip(unsigned count) {
        // On overrun the position is clamped to the end, so it never passes totalBits_ and every
        // later read stays failed.
        if (position_ + count > totalBits_) {
            failed_ = true;
            position_ = totalBits_;
            return;
        }
        position_ += count;
    }

    // From bit 13, (8 - 5) & 7 = 3 skips to 16; at bit 16 it skips 0.
    void AlignToByte() { Skip(static_cast<unsigned>((8 - (position_ & 7)) & 7)); }

    // Whole bytes from a byte boundary.
    std::string_view Bytes(std::size_t count) {
        const std::size_t byte = static_cast<std::size_t>(position_ >> 3);
        // The position is never past the end, so this subtraction cannot wrap.
        if (failed_ || count > in_.size() - byte) {
            failed_ = true;
            return {};
        }
        position_ += std::uint64_t{count} * 8;
        return in_.substr(byte, count);
    }

  private:
    std::string_view in_;
    std::uint64_t totalBits_ = 0;
    std::uint64_t position_ = 0;
    bool failed_ = false;
};

// A canonical Huffman code as a table indexed by the next `bits` input bits:
// each slot holds symbol << 4 | length, or 0 where no code word fits.
struct DecodeTable {
    unsigned bits = 0;
    std::vector<std::uint16_t> slots;
};

unsigned ReverseBits(unsigned code, unsigned length) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < length; ++i, code >>= 1)
        reversed = (reversed << 1) | (code & 1);
    return reversed;
}

// False for an over-subscribed code, and for an incomplete one unless it
// holds a single code word of one bit (the only incomplete code zlib takes).
bool BuildTable(const std::uint8_t* lengths, int count, unsigned maxBits, DecodeTable& table) {
    std::array<int, MaxCodeBits + 1> perLength{};
    for (int s = 0; s < count; ++s)
        ++perLength[lengths[s]];
    // Symbols of length 0 have no code word and must not take code space.
    perLength[0] = 0;
    // This is a Kraft check: `left` counts the free code words at each length. Lengths {1,1} leave
    // 0 free, which is complete; {1,1,2} reach -1 at length 2, which is over-subscribed.
    int left = 1;
    for (unsigned length = 1; length <= maxBits; ++length) {
        left = left * 2 - perLength[length];
        if (left < 0)
            return false;
    }
    const int used = count - [&] {
        int zeros = 0;
        for (int s = 0; s < count; ++s)
            zeros += lengths[s] == 0 ? 1 : 0;
        return zeros;
    }();
    // Besides complete codes, this accepts an all-zero code, whose table stays empty so every
    // Decode fails.
    if (left > 0 && !(used == 1 && perLength[1] == 1) && used != 0)
        return false;
    table.bits = maxBits;
    // The table always has 2^maxBits slots, which is 32768 for 15 bits.
    table.slots.assign(std::size_t{1} << maxBits, 0);
    std::array<unsigned, MaxCodeBits + 2> next{};
    unsigned code = 0;
    for (unsigned length = 1; length <= maxBits; ++length) {
        // Canonical first codes: lengths {2,1,3,3} give next[1]=0, next[2]=2 and next[3]=6.
        code = (code + static_cast<unsigned>(perLength[length - 1])) << 1;
        next[length] = code;
    }
    for (int s = 0; s < count; ++s) {
        const unsigned length = lengths[s];
        if (length == 0)
            continue;
        // Deflate sends code words most significant bit first, while this reader takes bits least
        // significant first, so the code word is reversed.
        const unsigned reversed = ReverseBits(next[length]++, length);
        // A length is at least 1, so no entry is 0, and 0 can mark an empty slot. Symbol 287 gives
        // 287 << 4 | 15 = 4607, which fits 16 bits.
        const auto entry = static_cast<std::uint16_t>((s << 4) | length);
        // The step fills every slot whose low `length` bits equal the code word, whatever the bits
        // after it are.
        for (unsigned fill = reversed; fill < table.slots.size(); fill += 1u << length)
            table.slots[fill] = entry;
    }
    return true;
}

// The next symbol, or -1 on a bit pattern with no code word or the end of
// the input.
int Decode(BitReader& in, const DecodeTable& table) {
    // Bits past the end read as zero here; Skip then fails if the code word itself runs past the
    // end.
    const std::uint16_t entry = table.slots[in.Peek(table.bits)];
    if (entry == 0)
        return -1;
    in.Skip(entry & 15u);
    return in.Failed() ? -1 : entry >> 4;
}

const std::pair<DecodeTable, DecodeTable>& FixedTables() {
    // The fixed tables are built once on first use; the static local's initialization is
    // thread-safe in C++11.
    static const std::pair<DecodeTable, DecodeTable> tables = [] {
        std::pair<DecodeTable, DecodeTable> made;
        std::array<std::uint8_t, LitLenSymbols> litlen{};
        for (int s = 0; s < LitLenSymbols; ++s)
            litlen[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(FixedLitLenLength(s));
        std::array<std::uint8_t, DistSymbols> dist{};
        dist.fill(FixedDistLength);
        BuildTable(litlen.data(), LitLenSymbols, MaxCodeBits, made.first);
        BuildTable(dist.data(), DistSymbols, MaxCodeBits, made.second);
        return made;
    }();
    return tables;
}

bool ReadDynamicTables(BitReader& in, DecodeTable& litlen, DecodeTable& dist) {
    // hlit is 257 to 288 and hdist is 1 to 32; values above 286 and 30 are rejected.
    const unsigned hlit = in.Bits(5) + 257;
    const unsigned hdist = in.Bits(5) + 1;
    const unsigned hclen = in.Bits(4) + 4;
    if (in.Failed() || hlit > 286 || hdist > 30)
        return false;
    std::array<std::uint8_t, CodeLengthSymbols> codeLengths{};
    // Code length symbols that the header does not list keep length 0.
    for (unsigned i = 0; i < hclen; ++i)
        codeLengths[CodeLengthOrder[i]] = static_cast<std::uint8_t>(in.Bits(3));
    DecodeTable lengthCode;
    if (in.Failed() ||
        !BuildTable(codeLengths.data(), CodeLengthSymbols, MaxCodeLengthBits, lengthCode))
        return false;
    // Both lengths share one array, so a repeat may run from literal/length lengths into distance
    // lengths.
    std::array<std::uint8_t, 286 + 30> lengths{};
    for (unsigned i = 0; i < hlit + hdist;) {
        const int symbol = Decode(in, lengthCode);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat = 0;
        // Symbol 16 repeats the previous length 3 to 6 times. Symbol 17 writes 3 to 10 zeros and
        // symbol 18 writes 11 to 138 zeros, with `value` staying 0.
        if (symbol == 16) {
            if (i == 0)
                return false;
            value = lengths[i - 1];
            repeat = 3 + in.Bits(2);
        } else {
            repeat = symbol == 17 ? 3 + in.Bits(3) : 11 + in.Bits(7);
        }
        // If hlit + hdist = 260 and i = 258, a repeat of 3 would reach 261 and is rejected.
        if (in.Failed() || i + repeat > hlit + hdist)
            return false;
        while (repeat-- > 0)
            lengths[i++] = value;
    }
    // EndOfBlock (256) is always below hlit, so its length lies in the literal/length part.
    if (lengths[EndOfBlock] == 0) // a block that could never end
        return false;
    return BuildTable(lengths.data(), static_cast<int>(hlit), MaxCodeBits, litlen) &&
           BuildTable(lengths.data() + hlit, static_cast<int>(hdist), MaxCodeBits, dist);
}

bool ReadCodedData(BitReader& in, const DecodeTable& litlen, const DecodeTable& dist,
                   std::size_t maxOutput, ParsedDeflate& parsed) {
    std::string& out = parsed.output;
    for (;;) {
        const int symbol = Decode(in, litlen);
        if (symbol < 0)
            return false;
        if (symbol < 256) {
            // The size limit is checked before each byte is added, so the output never exceeds
            // maxOutput.
            if (out.size() >= maxOutput)
                return false;
            out.push_back(static_cast<char>(symbol));
            parsed.symbols.push_back({0, static_cast<std::uint16_t>(symbol)});
            continue;
        }
        if (symbol == EndOfBlock)
            return true;
        const int lengthIndex = symbol - 257;
        // This rejects 286 and 287, which the fixed table can decode.
        if (lengthIndex >= 29)
            return false;
        // Symbol 266 has index 9: base 13 plus 1 extra bit gives 13 or 14. Bits(0) yields 0.
        const unsigned length = LengthBase[static_cast<std::size_t>(lengthIndex)] +
                                in.Bits(LengthExtra[static_cast<std::size_t>(lengthIndex)]);
        const int distSymbol = Decode(in, dist);
        if (distSymbol < 0 || distSymbol >= 30)
            return false;
        const unsigned distance = DistBase[static_cast<std::size_t>(distSymbol)] +
                                  in.Bits(DistExtra[static_cast<std::size_t>(distSymbol)]);
        // A distance reaching before the first output byte is rejected.
        if (in.Failed() || distance > out.size() || length > maxOutput - out.size())
            return false;
        std::size_t from = out.size() - distance;
        // The copy goes byte by byte through indexes, so overlapping matches repeat data: distance
        // 1 with length 5 repeats the last byte five times.
        for (unsigned k = 0; k < length; ++k)
            out.push_back(out[from++]);
        parsed.symbols.push_back(
            {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)});
    }
}

bool ReadStored(BitReader& in, std::size_t maxOutput, ParsedDeflate& parsed) {
    // The stored length follows the 3 header bits, padded to a byte boundary.
    in.AlignToByte();
    const std::uint32_t length = in.Bits(16);
    const std::uint32_t check = in.Bits(16);
    // NLEN must be the one's complement of LEN.
    if (in.Failed() || (length ^ 0xffffu) != check || length > maxOutput - parsed.output.size())
        return false;
    const std::string_view bytes = in.Bytes(length);
    if (in.Failed())
        return false;
    // Stored blocks add no symbols, so their symbolStart equals their symbolEnd.
    parsed.output.append(bytes);
    return true;
}

} // namespace

std::optional<ParsedDeflate> ParseDeflate(std::string_view stream, std::size_t maxOutput,
                                          std::size_t maxBlocks) {
    ParsedDeflate parsed;
    BitReader in(stream);
    // These tables are reused by each dynamic block; BuildTable reassigns their slots.
    DecodeTable litlen;
    DecodeTable dist;
    for (bool final = false; !final;) {
        // This is checked before each block, so a stream of more than maxBlocks blocks fails. With
        // maxBlocks 0 every stream fails.
        if (parsed.blocks.size() == maxBlocks)
            return std::nullopt;
        BlockRecord block;
        block.bitStart = in.Position();
        block.outStart = parsed.output.size();
        block.symbolStart = parsed.symbols.size();
        final = in.Bits(1) != 0;
        block.final = final;
        const std::uint32_t type = in.Bits(2);
        if (in.Failed() || type == 3)
            return std::nullopt;
        // Header values 0 to 2 match the enumerators one to one.
        block.kind = static_cast<BlockKind>(type);
        bool ok = false;
        if (block.kind == BlockKind::Stored) {
            ok = ReadStored(in, maxOutput, parsed);
        } else if (block.kind == BlockKind::Fixed) {
            const auto& fixed = FixedTables();
            ok = ReadCodedData(in, fixed.first, fixed.second, maxOutput, parsed);
        } else {
            ok = ReadDynamicTables(in, litlen, dist) &&
                 ReadCodedData(in, litlen, dist, maxOutput, parsed);
        }
        // Failed() also catches bit reads whose result the readers do not check themselves.
        if (!ok || in.Failed())
            return std::nullopt;
        block.bitEnd = in.Position();
        block.outEnd = parsed.output.size();
        block.symbolEnd = parsed.symbols.size();
        parsed.blocks.push_back(block);
    }
    // The count stops at the end of the final block, and any bits after it are never read.
    parsed.bits = in.Position();
    return parsed;
}

} // namespace tarvex
