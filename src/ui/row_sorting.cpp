/*
 * Compares list cell texts for sorting, padding the saved-bytes column so that its numbers order
 * by length first.
 */
#include "ui/row_sorting.h"

#include "worker/choose_entries.h"

#include <string>

namespace tarvex {

int CompareRowTexts(std::string_view a, std::string_view b, int column) {
    if (column != 2)
        return CompareEntryNames(a, b);
    const std::size_t length = std::max(a.size(), b.size());
    // "7" against "123" becomes "--7" against "123", and '-' sorts below every digit.
    const std::string paddedA = std::string(length - a.size(), '-') + std::string(a);
    const std::string paddedB = std::string(length - b.size(), '-') + std::string(b);
    return CompareEntryNames(paddedA, paddedB);
}

} // namespace tarvex
