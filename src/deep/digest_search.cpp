#include "deep/digest_search.h"

#include <algorithm>
#include <cstring>

namespace tarvex {

namespace {

// The bit table holds at least this many bits per key, so that about one
// position in 32 is looked at further, and at most 2^27 bits (16 MiB).
constexpr std::uint64_t BitsPerKey = 32;
constexpr std::uint64_t MinTableBits = 1u << 16;
constexpr std::uint64_t MaxTableBits = 1u << 27;

} // namespace

std::uint64_t DigestSearch::Mix(const unsigned char* window) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, window, 8);
    std::memcpy(&b, window + 8, 8);
    std::uint64_t h = a * 0x9e3779b97f4a7c15u ^ (b + 0x632be59bd9b4e019u) * 0xc2b2ae3d27d4eb4fu;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9u;
    return h ^ (h >> 32);
}

std::size_t DigestSearch::KeyHash::operator()(const Key& key) const {
    return static_cast<std::size_t>(Mix(key.data()));
}

void DigestSearch::Add(std::string_view key, std::size_t owner) {
    if (key.size() < DigestKeySize)
        return;
    Key bytes;
    std::memcpy(bytes.data(), key.data(), DigestKeySize);
    keys_.emplace(bytes, owner);
}

void DigestSearch::Prepare() {
    std::uint64_t bits = MinTableBits;
    while (bits < MaxTableBits && bits < BitsPerKey * keys_.size())
        bits *= 2;
    table_.assign(bits / 64, 0);
    tableMask_ = bits - 1;
    for (const auto& [key, owner] : keys_) {
        const std::uint64_t at = Mix(key.data()) & tableMask_;
        table_[at / 64] |= std::uint64_t{1} << (at % 64);
    }
}

DigestSearch::Scan::Scan(const DigestSearch& search, std::function<void(std::size_t)> found)
    : search_(search), found_(std::move(found)) {}

void DigestSearch::Scan::Look(const unsigned char* window) {
    const std::uint64_t at = Mix(window) & search_.tableMask_;
    if ((search_.table_[at / 64] & (std::uint64_t{1} << (at % 64))) == 0)
        return;
    Key key;
    std::memcpy(key.data(), window, DigestKeySize);
    const auto [first, last] = search_.keys_.equal_range(key);
    for (auto it = first; it != last; ++it)
        found_(it->second);
}

void DigestSearch::Scan::Feed(std::string_view bytes) {
    if (search_.keys_.empty() || bytes.empty())
        return;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    // Windows that begin in the carried bytes and end in this piece.
    constexpr std::size_t Keep = DigestKeySize - 1;
    const std::size_t joined = std::min(size, Keep);
    std::memcpy(carry_.data() + carrySize_, data, joined);
    const std::size_t carried = carrySize_ + joined;
    for (std::size_t start = 0; start + DigestKeySize <= carried && start < carrySize_; ++start)
        Look(carry_.data() + start);
    // Windows wholly in this piece.
    for (std::size_t start = 0; start + DigestKeySize <= size; ++start)
        Look(data + start);
    // The last bytes, for the next piece.
    if (size >= Keep) {
        std::memcpy(carry_.data(), data + size - Keep, Keep);
        carrySize_ = Keep;
    } else {
        // Fewer than Keep new bytes: keep the last Keep of carried + new.
        const std::size_t drop = carried > Keep ? carried - Keep : 0;
        std::memmove(carry_.data(), carry_.data() + drop, carried - drop);
        carrySize_ = carried - drop;
    }
}

} // namespace tarvex
