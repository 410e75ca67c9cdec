/*
 * Maps a candidate kind to its tie rank and its log label, and fills a candidate archive record
 * from them.
 */
#include "candidates/candidate.h"

#include <cstdio>

namespace tarvex {

// Ranks by the enum's order first, then by the packer number for packers only; every other kind
// gets 0, so its packer argument never decides a tie.
TieRank TieRankOf(CandidateKind kind, std::size_t packer) {
    return {static_cast<int>(kind), kind == CandidateKind::Packer ? packer : 0};
}

std::string CandidateLabel(CandidateKind kind, std::size_t packer) {
    switch (kind) {
    case CandidateKind::Original:
        return "ORG";
    case CandidateKind::Zlib:
        return "INT";
    case CandidateKind::Libdeflate:
        return "LDF";
    case CandidateKind::Zopfli:
        return "ZOP";
    case CandidateKind::Packer:
        break;
    case CandidateKind::Blocks:
        return "BLK";
    case CandidateKind::Deep:
        return "DEP";
    }
    char mark[32];
    // Packers are named by their number, padded to three digits: packer 7 gives "007".
    std::snprintf(mark, sizeof mark, "%03zu", packer);
    return mark;
}

CandidateArchive MakeCandidateArchive(CandidateKind kind, std::size_t packer, std::string path) {
    CandidateArchive candidate;
    candidate.kind = kind;
    candidate.packer = kind == CandidateKind::Packer ? packer : 0;
    candidate.label = CandidateLabel(kind, packer);
    candidate.path = std::move(path);
    candidate.newContent = kind == CandidateKind::Deep;
    return candidate;
}

} // namespace tarvex
