// Entries whose bytes something in their archive vouches for: a signature,
// a digest or a hash list. The deep mode leaves them byte for byte.
#pragma once

#include "deep/named_entries.h"
#include "zip/entry_header.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tarvex {

enum class VouchReason {
    None,
    SignedJar,        // META-INF/*.SF with .RSA/.DSA/.EC: every entry
    ManifestDigest,   // a *-Digest attribute in META-INF/MANIFEST.MF
    WheelRecord,      // a hash in a wheel's *.dist-info/RECORD
    SignedPackage,    // XPI, OpenDocument, OOXML or EPUB signatures: every entry
    EncryptedPackage, // META-INF/encryption.xml: every entry
    // The general rule (named_entries.h), with the entry that names it:
    Digest,              // its digest in another entry
    SignatureFile,       // a detached signature named after it
    SignedList,          // a list under a signature names it
    DigestSearchTooLong, // the archive passes the search's bound: every entry
    DigestSearchFailed,  // an entry could not be searched: every entry
};

// A manifest, signature file or RECORD is small: one larger than this is
// not read, and every entry stays.
inline constexpr std::uint64_t MaxVouchListSize = 4u << 20;

struct VouchedEntries {
    VouchReason all = VouchReason::None;      // set: every entry stays
    std::map<std::string, VouchReason> names; // by NameText()
    // The entry that vouches, for the reasons of the general rule.
    std::string allSource;
    std::map<std::string, std::string> sources;

    // Why the entry of this name stays; None when the deep mode may change it.
    VouchReason ReasonFor(const std::string& name) const;
    // The entry that vouches for it ("" when the reason names none).
    std::string SourceFor(const std::string& name) const;
};

// Reads the archive's own lists (its manifest, signature files, RECORD)
// through `readEntry`, which gives a small entry's content (nothing when it
// cannot or will not). An entry list or manifest that cannot be read or
// understood vouches for every entry: when in doubt, leave it.
VouchedEntries
FindVouchedEntries(const EntryList& entries,
                   const std::function<std::optional<std::string>(const EntryHeader&)>& readEntry);

// Adds what the general rule found to what the archive's own lists vouch
// for (those keep their reasons).
void AddNamedEntries(VouchedEntries& vouched, const NamedEntries& named);

} // namespace tarvex
