// The general rule of what vouches for an entry's bytes, whatever the list
// or format: before the deep mode may change an entry's content, its
// digests (MD5, SHA-1, SHA-256, SHA-512 of the content; raw, lower and
// upper hex, base64 and base64url, padded or not) are looked for in every
// other entry of the archive and in the texts of the archives around it;
// detached signatures name the entry they are over (X.asc for X), and a
// list under a signature (SHA256SUMS with SHA256SUMS.asc, a clear-signed
// list, CodeResources, a JAR's .SF) keeps every entry it names, by digest
// or by name. An entry any of them names stays byte for byte.
#pragma once

#include "zip/entry_header.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The most bytes one archive's search looks at: its entries' content,
// the candidates' content hashed, and the texts of the archives around it.
// An archive over it has no entry's content changed.
inline constexpr std::uint64_t MaxDigestSearchBytes = 1ull << 30;
// The texts each archive adds for the archives inside it hold at most this
// much; over it, no entry's content changes in the archives inside.
inline constexpr std::uint64_t MaxInheritedTextBytes = 16u << 20;
// A list under a signature larger than this is not read for names: every
// entry stays.
inline constexpr std::uint64_t MaxSignedListBytes = 16u << 20;

// What the archives around an archive say: of every entry, the runs of
// characters a digest's text may be written in (letters, digits, "+/=_-")
// of 22 or more (the shortest is MD5 in base64), under the entry's name.
struct InheritedTexts {
    struct Text {
        std::string name; // the entry's name in its archive
        std::string runs; // its runs, one a line
    };
    std::vector<Text> texts;
    // False when the runs passed MaxInheritedTextBytes and were cut.
    bool complete = true;
    // Those of the archives around the one these are of.
    std::shared_ptr<const InheritedTexts> outer;
};

enum class NamedBy {
    None,
    Digest,        // the entry's digest is in another entry
    Signature,     // a detached signature named after it (X.asc for X)
    SignedList,    // a list under a signature names it
    SearchTooLong, // the archive passes MaxDigestSearchBytes
    Unsearchable,  // an entry could not be read, or the texts around are cut
};

struct EntryNaming {
    NamedBy by = NamedBy::None;
    std::string source; // the entry (of this archive or one around) that names it
};

struct NamedEntries {
    // Set (SearchTooLong, Unsearchable, SignedList): no entry's content may
    // change.
    NamedBy all = NamedBy::None;
    std::string allSource;                    // for SignedList: the list too large to read
    std::map<std::string, EntryNaming> names; // by NameText()
    // The texts for the archives inside this one: this archive's own, with
    // those around it as their outer.
    std::shared_ptr<const InheritedTexts> inside;
};

// Gives the entry's content piece by piece to `piece` until it returns
// false; false when the content cannot be read (but not when `piece`
// stopped it).
using ContentReader =
    std::function<bool(const EntryHeader&, const std::function<bool(std::string_view)>& piece)>;

// Applies the rule to `entries`. Only entries `mayChange` allows and whose
// first bytes are of a kind the deep mode changes are hashed (each once,
// with the four digests at once); every entry's content is then searched
// once for all their digests together.
NamedEntries FindNamedEntries(const EntryList& entries,
                              const std::function<bool(const EntryHeader&)>& mayChange,
                              const ContentReader& read,
                              const std::shared_ptr<const InheritedTexts>& around);

} // namespace tarvex
