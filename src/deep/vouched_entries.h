// Entries whose bytes something in their archive vouches for: a signature,
// a digest or a hash list. The deep mode leaves them byte for byte.
#pragma once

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
};

// A manifest, signature file or RECORD is small: one larger than this is
// not read, and every entry stays.
inline constexpr std::uint64_t MaxVouchListSize = 4u << 20;

struct VouchedEntries {
    VouchReason all = VouchReason::None;      // set: every entry stays
    std::map<std::string, VouchReason> names; // by NameText()

    // Why the entry of this name stays; None when the deep mode may change it.
    VouchReason ReasonFor(const std::string& name) const;
};

// Reads the archive's own lists (its manifest, signature files, RECORD)
// through `readEntry`, which gives a small entry's content (nothing when it
// cannot or will not). An entry list or manifest that cannot be read or
// understood vouches for every entry: when in doubt, leave it.
VouchedEntries
FindVouchedEntries(const EntryList& entries,
                   const std::function<std::optional<std::string>(const EntryHeader&)>& readEntry);

} // namespace tarvex
