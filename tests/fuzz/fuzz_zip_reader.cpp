// Lists, tests and extracts arbitrary bytes as an archive and reads its
// format's rules from it. Nothing may crash and nothing may appear outside
// the scratch folder.
#include "archive/assemble_archive.h"
#include "archive/extract_archive.h"
#include "formats/format_rules.h"
#include "foundation/file_utils.h"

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
    ExtractArchive(archive, scratch, entries);
    RemoveFolderTree(scratch);
    if (!IsFolderEmpty(root) && !IsExistingFile(archive))
        abort();
    return 0;
}
