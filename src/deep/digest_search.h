// Finds many short keys at once in bytes given piece by piece: each key is
// the first 16 bytes of a digest's raw or text form, each position of the
// bytes is looked at once (a bit table first, the key itself only where the
// table allows it), however many keys there are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvex {

inline constexpr std::size_t DigestKeySize = 16;

class DigestSearch {
  public:
    // `key` (its first DigestKeySize bytes; shorter keys are not added)
    // stands for `owner`.
    void Add(std::string_view key, std::size_t owner);
    // Builds the bit table; call after the last Add.
    void Prepare();
    bool Empty() const { return keys_.empty(); }

    // One text searched piece by piece; `found` is called with the owner of
    // every key that occurs (once per occurrence).
    class Scan {
      public:
        Scan(const DigestSearch& search, std::function<void(std::size_t)> found);
        void Feed(std::string_view bytes);

      private:
        void Look(const unsigned char* window);
        const DigestSearch& search_;
        std::function<void(std::size_t)> found_;
        // The last DigestKeySize - 1 bytes, which begin windows the next
        // piece ends.
        std::array<unsigned char, 2 * DigestKeySize> carry_{};
        std::size_t carrySize_ = 0;
    };

  private:
    using Key = std::array<unsigned char, DigestKeySize>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    static std::uint64_t Mix(const unsigned char* window);

    std::unordered_multimap<Key, std::size_t, KeyHash> keys_;
    std::vector<std::uint64_t> table_;
    std::uint64_t tableMask_ = 0;
};

} // namespace tarvex
