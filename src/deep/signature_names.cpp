/*
 * Classifies archive entry names by their endings and folders as signatures or checksum lists, and
 * pulls out of a list's text every string that could name an entry. Matching runs on a lowered
 * copy of the name, while SignedTarget cuts the ending from the name as given, so the target keeps
 * its case. NamesInList puts four different splittings of the same text into one set, so a name is
 * found whichever way the list writes it.
 */
#include "deep/signature_names.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tarvex {

namespace {

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// The text must be strictly longer than the ending, so a bare ".asc" or ".sf" is not taken as a
// signature.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

std::string_view FileName(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The endings of a detached signature named after what it signs.
constexpr std::string_view DetachedEndings[] = {
    ".asc", ".sig", ".sign", ".gpg", ".p7s", ".p7m", ".minisig", ".sigstore", ".sigstore.json"};
// Signature files of a signed JAR: a manifest of digests and its blocks.
constexpr std::string_view JarEndings[] = {".sf", ".rsa", ".dsa", ".ec"};

// The characters that end a word of a list.
bool EndsWord(char c) {
    // Zero bytes also end a word, so binary text with embedded zeros splits at them.
    return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '(' ||
           c == ')' || c == '[' || c == ']' || c == '<' || c == '>' || c == '*' || c == '=' ||
           c == ',' || c == ';' || c == '\0';
}

// The characters that end a run of a line that may hold blanks.
bool EndsRun(char c) {
    return c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '(' || c == ')' || c == '<' ||
           c == '>' || c == '\0';
}

// A leading '*' is removed along with the blanks, so sha256sum's binary mark "*NAME" yields NAME.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() &&
           (std::isspace(static_cast<unsigned char>(text.front())) || text.front() == '*'))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// `name`, and the same without each leading folder and "./".
void AddName(std::string_view name, std::set<std::string>& names) {
    // Example: "./a/b/c.txt" adds "a/b/c.txt", "b/c.txt" and "c.txt"; a "./" met after a folder is
    // dropped the same way, and an all-blank piece adds nothing.
    name = Trimmed(name);
    while (!name.empty()) {
        if (name.substr(0, 2) == "./") {
            name.remove_prefix(2);
            continue;
        }
        names.emplace(name);
        const std::size_t slash = name.find('/');
        if (slash == std::string_view::npos)
            break;
        name.remove_prefix(slash + 1);
    }
}

template <class Ends>
void AddPieces(std::string_view text, const Ends& ends, std::set<std::string>& names) {
    std::size_t start = 0;
    // The loop runs one past the end so the last piece, which has no end character after it, is
    // still added; runs of end characters give empty pieces, which are skipped.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || ends(text[i])) {
            if (i > start)
                AddName(text.substr(start, i - start), names);
            start = i + 1;
        }
}

} // namespace

bool IsSignatureName(std::string_view name) {
    const std::string lowered = Lowered(name);
    // CodeResources matches only in its exact case, while the _CodeSignature folder matches in any
    // case and at any depth of the path.
    if (FileName(name) == "CodeResources" || lowered.find("_codesignature/") != std::string::npos)
        return true;
    const std::string_view file = FileName(lowered);
    return std::any_of(std::begin(DetachedEndings), std::end(DetachedEndings),
                       [&](std::string_view end) { return EndsWith(file, end); }) ||
           std::any_of(std::begin(JarEndings), std::end(JarEndings),
                       [&](std::string_view end) { return EndsWith(file, end); });
}

std::optional<std::string> SignedTarget(std::string_view name) {
    const std::string lowered = Lowered(name);
    // The longest ending first: X.sigstore.json is over X.
    std::size_t longest = 0;
    for (const std::string_view end : DetachedEndings)
        if (EndsWith(FileName(lowered), end))
            longest = std::max(longest, end.size());
    if (longest == 0)
        return std::nullopt;
    // The length comes from the lowered copy but the cut is made on `name`, so "dir/X.ASC" gives
    // "dir/X"; the JAR endings are not searched here, so a .SF name gives nothing.
    return std::string(name.substr(0, name.size() - longest));
}

bool IsDigestListName(std::string_view name) {
    const std::string file = Lowered(FileName(name));
    // Any file name that contains these words counts, wherever they fall, as in "MD5SUMS" or
    // "checksums.txt".
    if (file.find("sums") != std::string::npos || file.find("checksum") != std::string::npos ||
        file.find("digests") != std::string::npos || file.find("hashes") != std::string::npos)
        return true;
    for (const std::string_view end : {".md5", ".sha1", ".sha224", ".sha256", ".sha384", ".sha512",
                                       ".sha", ".b2", ".blake2", ".sha3", ".cksum", ".hash"})
        if (EndsWith(file, end))
            return true;
    return false;
}

std::set<std::string> NamesInList(std::string_view text) {
    std::set<std::string> names;
    AddPieces(text, EndsWord, names);
    AddPieces(text, EndsRun, names);
    // sha256sum's form: "DIGEST  NAME" or "DIGEST *NAME", the name with blanks.
    AddPieces(
        text, [](char c) { return c == '\n' || c == '\r'; }, names);
    // The fourth pass takes whatever follows a line's first blank or tab, trimmed: "abc  my
    // file.txt" adds "my file.txt" and "abc *x" adds "x". A line of one word adds nothing here.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const std::size_t blank = line.find_first_of(" \t");
        if (blank != std::string_view::npos)
            AddName(line.substr(blank), names);
        start = end + 1;
    }
    return names;
}

} // namespace tarvex
