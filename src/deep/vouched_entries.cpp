#include "deep/vouched_entries.h"

#include "deep/vouch_lists.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvex {

namespace {

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The file name of an entry right in META-INF/ (lower case), "" for others.
std::string_view InMetaInf(std::string_view lowered) {
    constexpr std::string_view folder = "meta-inf/";
    if (lowered.substr(0, folder.size()) != folder)
        return {};
    const std::string_view file = lowered.substr(folder.size());
    return file.find('/') == std::string_view::npos ? file : std::string_view{};
}

// What signs or encrypts the whole package, by the names of its entries.
VouchReason PackageReason(const EntryList& entries) {
    bool signatureFile = false;  // a JAR's .SF
    bool signatureBlock = false; // a JAR's .DSA, .EC or SIG-*
    bool rsaBlock = false;       // .RSA: a JAR's or an XPI's
    bool xpiSigned = false;      // an XPI's mozilla.rsa or COSE signature
    bool packageSigned = false;
    bool encrypted = false;
    for (const EntryHeader& entry : entries) {
        const std::string name = Lowered(entry.NameText());
        const std::string_view file = InMetaInf(name);
        signatureFile = signatureFile || EndsWith(file, ".sf");
        signatureBlock = signatureBlock || EndsWith(file, ".dsa") || EndsWith(file, ".ec") ||
                         file.substr(0, 4) == "sig-";
        rsaBlock = rsaBlock || EndsWith(file, ".rsa");
        xpiSigned = xpiSigned || file == "mozilla.rsa" || file == "cose.sig";
        // OpenDocument counts every META-INF file whose name holds
        // "signatures" as a signature; OPC packages (OOXML, XPS, VSIX) keep
        // theirs under a digital-signature folder or _xmlsignatures/; an
        // MSIX/APPX package's block map hashes every file.
        packageSigned = packageSigned || file.find("signatures") != std::string_view::npos ||
                        name.substr(0, 15) == "_xmlsignatures/" ||
                        name.find("/_xmlsignatures/") != std::string::npos ||
                        name.find("digital-signature/") != std::string::npos ||
                        EndsWith(name, ".psdsxs") || EndsWith(name, ".psdor") ||
                        name == "appxsignature.p7x" || name == "appxblockmap.xml";
        encrypted = encrypted || file == "encryption.xml";
    }
    if (xpiSigned)
        return VouchReason::SignedPackage;
    if (signatureFile || signatureBlock)
        return VouchReason::SignedJar;
    if (rsaBlock || packageSigned)
        return VouchReason::SignedPackage;
    return encrypted ? VouchReason::EncryptedPackage : VouchReason::None;
}

using EntryReader = std::function<std::optional<std::string>(const EntryHeader&)>;

std::optional<std::string> ReadList(const EntryHeader& entry, const EntryReader& readEntry) {
    if (!readEntry || entry.uncompressedSize > MaxVouchListSize)
        return std::nullopt;
    std::optional<std::string> text = readEntry(entry);
    if (text && text->size() > MaxVouchListSize)
        return std::nullopt;
    return text;
}

// The folder a wheel RECORD's paths start from: the one holding its
// .dist-info folder ("" at the top). Nothing when `name` is no RECORD.
std::optional<std::string> RecordBase(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos || Lowered(name.substr(slash + 1)) != "record")
        return std::nullopt;
    const std::string folder = name.substr(0, slash);
    if (!EndsWith(Lowered(folder), ".dist-info"))
        return std::nullopt;
    const std::size_t parent = folder.rfind('/');
    return parent == std::string::npos ? std::string() : folder.substr(0, parent + 1);
}

// `path` from `base` with "." and ".." taken out; nothing when it leaves the archive.
std::optional<std::string> JoinedPath(const std::string& base, std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::vector<std::string_view> parts;
    const std::string joined = base + path;
    std::string_view rest = joined;
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    std::string result;
    for (const std::string_view part : parts)
        result.append(result.empty() ? "" : "/").append(part);
    return result;
}

// Notes the entries `list` (a manifest or a RECORD) vouches for; false when
// it cannot be read or understood.
bool NoteList(const EntryHeader& list, const EntryReader& readEntry, VouchedEntries& vouched) {
    const std::string name = list.NameText();
    const std::optional<std::string> base = RecordBase(name);
    const std::optional<std::string> text = ReadList(list, readEntry);
    if (!text)
        return false;
    if (!base) {
        const auto names = ManifestDigestNames(*text);
        if (!names)
            return false;
        for (const std::string& digested : *names) {
            vouched.names.emplace(digested, VouchReason::ManifestDigest);
            // Entries are looked up by their names as text, '\' read as '/'.
            std::string asText = digested;
            std::replace(asText.begin(), asText.end(), '\\', '/');
            vouched.names.emplace(asText, VouchReason::ManifestDigest);
        }
        return true;
    }
    const auto paths = RecordHashedPaths(*text);
    if (!paths)
        return false;
    for (const std::string& path : *paths) {
        // As written too: an entry of that very name is left whatever it means.
        vouched.names.emplace(*base + path, VouchReason::WheelRecord);
        if (const auto joined = JoinedPath(*base, path))
            vouched.names.emplace(*joined, VouchReason::WheelRecord);
    }
    return true;
}

} // namespace

VouchReason VouchedEntries::ReasonFor(const std::string& name) const {
    if (all != VouchReason::None)
        return all;
    const auto found = names.find(name);
    return found == names.end() ? VouchReason::None : found->second;
}

VouchedEntries FindVouchedEntries(const EntryList& entries, const EntryReader& readEntry) {
    VouchedEntries vouched;
    vouched.all = PackageReason(entries);
    if (vouched.all != VouchReason::None)
        return vouched;
    for (const EntryHeader& entry : entries) {
        const std::string name = entry.NameText();
        // An OPC package's relationships name its signature origin wherever
        // the signature parts lie; relationships that cannot be read leave
        // every entry.
        if (Lowered(name) == "_rels/.rels") {
            const std::optional<std::string> relationships = ReadList(entry, readEntry);
            if (!relationships ||
                Lowered(*relationships).find("digital-signature/origin") != std::string::npos) {
                vouched.all = VouchReason::SignedPackage;
                return vouched;
            }
        }
        const bool manifest = Lowered(name) == "meta-inf/manifest.mf";
        if (!manifest && !RecordBase(name))
            continue;
        if (!NoteList(entry, readEntry, vouched)) {
            // When in doubt, every entry stays.
            vouched.names.clear();
            vouched.all = manifest ? VouchReason::ManifestDigest : VouchReason::WheelRecord;
            return vouched;
        }
    }
    return vouched;
}

} // namespace tarvex
