#include "deep/vouched_entries.h"

namespace tarvex {

VouchReason VouchedEntries::ReasonFor(const std::string& name) const {
    if (all != VouchReason::None)
        return all;
    const auto found = names.find(name);
    return found == names.end() ? VouchReason::None : found->second;
}

VouchedEntries
FindVouchedEntries(const EntryList&,
                   const std::function<std::optional<std::string>(const EntryHeader&)>&) {
    VouchedEntries vouched;
    vouched.all = VouchReason::SignedJar; // not read yet: every entry stays
    return vouched;
}

} // namespace tarvex
