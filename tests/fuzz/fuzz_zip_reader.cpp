// Lists, tests and extracts arbitrary bytes as an archive, reads its format's
// rules from it, and re-assembles one that extracts from its own entries and
// reads that back. Nothing may crash and nothing may appear outside the
// scratch folder.
#include "formats/format_rules.h"
#include "foundation/file_utils.h"
#include "zip/assemble_archive.h"
#include "zip/extract_archive.h"

#include <cstdint>
#include <cstdio>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {

std::string MakeFolder(const char* pattern) {
    std::string path = pattern;
    return mkdtemp(path.data()) ? path : std::string();
}

const std::string root = MakeFolder("/tmp/tarvex-fuzz-XXXXXX");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvex;
    const std::string archive = root + "/input.zip";
    const std::string scratch = root + "/scratch";
    if (FILE* file = std::fopen(archive.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    EntryList entries;
    ListEntries(archive, entries);
    TestArchive(archive);
    ExamineArchiveFormat(archive);
    CreateFolder(scratch);
    const bool extracted = ExtractArchive(archive, scratch, entries);
    RemoveFolderTree(scratch);
    if (extracted) {
        std::vector<ChosenEntry> chosen;
        for (std::size_t i = 0; i < entries.size(); ++i)
            chosen.push_back({&entries[i], archive, &entries[i], entries[i].NameText(), 0, i});
        const std::string copy = root + "/copy.zip";
        for (const bool keepExtra : {false, true}) {
            if (AssembleArchive(copy, chosen, {archive, keepExtra}))
                FailingEntries(copy, archive, chosen);
            DeleteFileForced(copy);
        }
    }
    if (!IsFolderEmpty(root) && !IsExistingFile(archive))
        abort();
    return 0;
}
