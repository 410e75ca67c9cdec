#include "deep/named_entries.h"

#include "deep/content_digests.h"
#include "deep/deep_kind.h"
#include "deep/digest_search.h"
#include "deep/signature_names.h"

#include <set>
#include <unordered_map>

namespace tarvex {

namespace {

// The first bytes that tell an entry's kind.
constexpr std::size_t KindPrefixSize = 64;
// The shortest text form of a digest: MD5 in base64 without padding.
constexpr std::size_t ShortestRun = 22;

// The characters a digest's text may be written in.
struct RunCharacters {
    bool in[256] = {};
    constexpr RunCharacters() {
        for (int c = 0; c < 256; ++c)
            in[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/' || c == '=' || c == '_' || c == '-';
    }
};
constexpr RunCharacters InRun;

// Collects the runs of one entry's content, piece by piece, up to
// MaxInheritedTextBytes; past it, none.
class RunCollector {
  public:
    void Feed(std::string_view bytes) {
        if (overflow_)
            return;
        // At most one piece past the bound is held.
        FeedPiece(bytes);
        if (run_.size() + runs_.size() > MaxInheritedTextBytes)
            Overflow();
    }
    // The runs, one a line; call once, after the last piece.
    std::string Take() {
        if (run_.size() >= ShortestRun)
            runs_.append(run_).push_back('\n');
        run_.clear();
        return std::move(runs_);
    }
    bool Overflowed() const { return overflow_; }

  private:
    void Overflow() {
        overflow_ = true;
        std::string().swap(run_);
        std::string().swap(runs_);
    }
    void FeedPiece(std::string_view bytes) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t size = bytes.size();
        std::size_t at = 0;
        while (at < size) {
            const std::size_t start = at;
            while (at < size && InRun.in[data[at]])
                ++at;
            // A run the piece ends goes on in the next one.
            if (at == size) {
                run_.append(bytes.substr(start));
                break;
            }
            if (run_.size() + (at - start) >= ShortestRun)
                runs_.append(run_).append(bytes.substr(start, at - start)).push_back('\n');
            run_.clear();
            while (at < size && !InRun.in[data[at]])
                ++at;
        }
    }

    std::string run_; // the run the last piece ended in
    std::string runs_;
    bool overflow_ = false;
};

// Reads the entry through `read`; `piece` may stop it early. False only
// when the content could not be read.
bool ReadPieces(const ContentReader& read, const EntryHeader& entry,
                const std::function<bool(std::string_view)>& piece) {
    bool stopped = false;
    const bool read_ = read(entry, [&](std::string_view bytes) {
        if (piece(bytes))
            return true;
        stopped = true;
        return false;
    });
    return read_ || stopped;
}

// The entry's digests when its first bytes are of a kind the deep mode
// changes; `hashed` false for another kind. False when it cannot be read.
bool HashCandidate(const ContentReader& read, const EntryHeader& entry, ContentDigests& digests,
                   bool& hashed) {
    std::string prefix;
    bool decided = false;
    hashed = false;
    const auto decide = [&] {
        decided = true;
        hashed = DeepKindOf(prefix) != DeepKind::None;
        return hashed;
    };
    const bool ok = ReadPieces(read, entry, [&](std::string_view bytes) {
        digests.Add(bytes);
        if (decided)
            return true;
        prefix.append(bytes.substr(0, KindPrefixSize - std::min(prefix.size(), KindPrefixSize)));
        return prefix.size() < KindPrefixSize || decide();
    });
    if (!ok)
        return false;
    if (!decided)
        decide();
    if (hashed)
        digests.Finish();
    return true;
}

// Every form of the candidate's digests, its owner `owner`.
void AddDigestKeys(const ContentDigests& digests, std::size_t owner, DigestSearch& search) {
    for (const DigestAlgorithm algorithm : DigestAlgorithms) {
        const std::string raw = digests.Digest(algorithm);
        std::set<std::string> keys;
        for (const std::string& form :
             {raw, LowerHex(raw), UpperHex(raw), Base64(raw, false), Base64(raw, true)})
            keys.insert(form.substr(0, DigestKeySize));
        for (const std::string& key : keys)
            search.Add(key, owner);
    }
}

std::string FolderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& name) {
    return name.substr(FolderOf(name).size());
}

class Finder {
  public:
    Finder(const EntryList& entries, const ContentReader& read,
           const std::shared_ptr<const InheritedTexts>& around)
        : entries_(entries), read_(read), around_(around) {
        for (std::size_t e = 0; e < entries.size(); ++e)
            if (!entries[e].IsDirectory())
                index_.emplace(entries[e].NameText(), e);
    }

    NamedEntries Run(const std::function<bool(const EntryHeader&)>& mayChange) {
        for (std::size_t e = 0; e < entries_.size(); ++e)
            if (!entries_[e].IsDirectory() && entries_[e].uncompressedSize > 0 &&
                mayChange(entries_[e]))
                candidates_.push_back(e);
        // With nothing that may change there is nothing to look for, nor an
        // archive inside to hand texts to.
        if (!candidates_.empty()) {
            for (const InheritedTexts* texts = around_.get(); texts; texts = texts->outer.get())
                if (!texts->complete)
                    return Everything(NamedBy::Unsearchable);
            if (!WithinBound())
                return Everything(NamedBy::SearchTooLong);
        }
        if (!HashCandidates() || !Search())
            return Everything(NamedBy::Unsearchable);
        NameSignedTargets();
        if (!NameByLists())
            return Everything(NamedBy::Unsearchable);
        result_.inside = std::move(inside_);
        return std::move(result_);
    }

  private:
    NamedEntries Everything(NamedBy by) {
        NamedEntries everything;
        everything.all = by;
        auto inside = std::make_shared<InheritedTexts>();
        inside->complete = false;
        everything.inside = std::move(inside);
        return everything;
    }

    bool WithinBound() const {
        std::uint64_t total = 0;
        const auto add = [&total](std::uint64_t bytes) {
            total = bytes > MaxDigestSearchBytes - total ? MaxDigestSearchBytes + 1 : total + bytes;
        };
        for (const EntryHeader& entry : entries_)
            if (!entry.IsDirectory())
                add(entry.uncompressedSize);
        for (const std::size_t e : candidates_)
            add(entries_[e].uncompressedSize);
        for (const InheritedTexts* texts = around_.get(); texts; texts = texts->outer.get())
            for (const InheritedTexts::Text& text : texts->texts)
                add(text.runs.size());
        return total <= MaxDigestSearchBytes;
    }

    bool HashCandidates() {
        for (const std::size_t e : candidates_) {
            ContentDigests digests;
            bool hashed = false;
            if (!HashCandidate(read_, entries_[e], digests, hashed))
                return false;
            if (hashed)
                AddDigestKeys(digests, e, search_);
        }
        search_.Prepare();
        return true;
    }

    void Found(std::size_t owner, const std::string& source) {
        result_.names.emplace(entries_[owner].NameText(), EntryNaming{NamedBy::Digest, source});
        digestSources_.insert(source);
    }

    // Every entry read once: searched for the digests, its runs kept for
    // the archives inside.
    bool Search() {
        auto inside = std::make_shared<InheritedTexts>();
        inside->outer = around_;
        // No content may change: nothing to look for, and no archive inside
        // to hand texts to.
        if (search_.Empty()) {
            inside_ = std::move(inside);
            return true;
        }
        std::uint64_t kept = 0;
        const auto keep = [&](const std::string& name, RunCollector& collector) {
            if (collector.Overflowed()) {
                inside->complete = false;
                inside->texts.clear();
            }
            std::string runs = collector.Take();
            if (runs.empty() || !inside->complete)
                return;
            if (runs.size() > MaxInheritedTextBytes - kept) {
                inside->complete = false;
                inside->texts.clear();
                return;
            }
            kept += runs.size();
            inside->texts.push_back({name, std::move(runs)});
        };
        for (const InheritedTexts* texts = around_.get(); texts; texts = texts->outer.get())
            for (const InheritedTexts::Text& text : texts->texts) {
                DigestSearch::Scan scan(search_,
                                        [&](std::size_t owner) { Found(owner, text.name); });
                scan.Feed(text.runs);
            }
        for (std::size_t e = 0; e < entries_.size(); ++e) {
            const EntryHeader& entry = entries_[e];
            if (entry.IsDirectory())
                continue;
            const std::string name = entry.NameText();
            DigestSearch::Scan scan(search_, [&](std::size_t owner) {
                if (owner != e)
                    Found(owner, name);
            });
            RunCollector runs;
            if (!read_(entry, [&](std::string_view bytes) {
                    scan.Feed(bytes);
                    runs.Feed(bytes);
                    return true;
                }))
                return false;
            keep(name, runs);
        }
        inside_ = std::move(inside);
        return true;
    }

    // X.asc (and the other detached endings) names X.
    void NameSignedTargets() {
        for (const EntryHeader& entry : entries_) {
            if (entry.IsDirectory())
                continue;
            const std::string name = entry.NameText();
            const auto target = SignedTarget(name);
            if (!target || index_.count(*target) == 0)
                continue;
            result_.names.emplace(*target, EntryNaming{NamedBy::Signature, name});
            // A signature over a list of digests: the list names its entries.
            if (IsDigestListName(*target) || digestSources_.count(*target) > 0)
                signedLists_.insert(*target);
        }
        // A signature or signed manifest holding digests itself (a
        // clear-signed list, CodeResources, a JAR's .SF).
        for (const std::string& source : digestSources_)
            if (index_.count(source) > 0 && IsSignatureName(source))
                signedLists_.insert(source);
    }

    // Every entry a signed list names by its path (from the archive's top
    // or the list's folder) or its file name stays; a list too large to
    // read leaves every entry.
    bool NameByLists() {
        for (const std::string& list : signedLists_) {
            const EntryHeader& entry = entries_[index_.at(list)];
            if (entry.uncompressedSize > MaxSignedListBytes) {
                result_.all = NamedBy::SignedList;
                result_.allSource = list;
                return true;
            }
            std::string text;
            if (!read_(entry, [&text](std::string_view bytes) {
                    text.append(bytes);
                    return text.size() <= MaxSignedListBytes;
                }))
                return false;
            const std::set<std::string> named = NamesInList(text);
            const std::string folder = FolderOf(list);
            for (const auto& [name, e] : index_) {
                const bool inFolder =
                    !folder.empty() && name.compare(0, folder.size(), folder) == 0;
                if (name != list && (named.count(name) > 0 || named.count(FileNameOf(name)) > 0 ||
                                     (inFolder && named.count(name.substr(folder.size())) > 0)))
                    result_.names.emplace(name, EntryNaming{NamedBy::SignedList, list});
            }
        }
        return true;
    }

    const EntryList& entries_;
    const ContentReader& read_;
    std::shared_ptr<const InheritedTexts> around_;
    std::unordered_map<std::string, std::size_t> index_; // file entries by NameText()
    std::vector<std::size_t> candidates_;                // the entries that may change
    DigestSearch search_;
    std::set<std::string> digestSources_; // entries that hold a digest of another
    std::set<std::string> signedLists_;
    std::shared_ptr<InheritedTexts> inside_;
    NamedEntries result_;
};

} // namespace

NamedEntries FindNamedEntries(const EntryList& entries,
                              const std::function<bool(const EntryHeader&)>& mayChange,
                              const ContentReader& read,
                              const std::shared_ptr<const InheritedTexts>& around) {
    return Finder(entries, read, around).Run(mayChange);
}

} // namespace tarvex
