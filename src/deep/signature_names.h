// What an archive's entry names tell of signatures and lists of digests:
// a detached signature (X.asc over X), a signed manifest (a JAR's .SF, a
// macOS bundle's _CodeSignature/CodeResources), a list of checksums by its
// name (SHA256SUMS, X.sha256), and the names such a list mentions.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarvex {

// A detached signature or a signed manifest: a name ending .asc, .sig,
// .sign, .gpg, .p7s, .p7m, .minisig, .sigstore, .sigstore.json, .sf or
// .rsa/.dsa/.ec (any case), named CodeResources or anywhere under a
// _CodeSignature/ folder.
bool IsSignatureName(std::string_view name);

// The entry a detached signature named after it is over: "dir/X" for
// "dir/X.asc" (and the other endings of IsSignatureName but .sf); nothing
// for other names.
std::optional<std::string> SignedTarget(std::string_view name);

// A list of checksums by its name: SHA256SUMS, MD5SUMS, CHECKSUMS,
// *.sha1/.sha256/.sha512/.md5 and the like (any case).
bool IsDigestListName(std::string_view name);

// The names a list's text may mention its files by: every word between
// blanks, quotes, brackets, '*', '=', ',' and ';', every run of a line
// between tags, brackets or quotes and each line after its first word
// (sha256sum's form), each of them also without leading folders and "./".
std::set<std::string> NamesInList(std::string_view text);

} // namespace tarvex
