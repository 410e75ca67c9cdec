/*
 * Runs the stages that turn an extracted folder into a candidate archive: the built-in zip writer,
 * an in-process engine, or an external packer program. Each is optionally followed by a configured
 * final step and then a listing of the candidate's entries. ListFolderTree and ListFolderItems
 * supply the folder's files and subfolders with names relative to the folder. Program stages run
 * through RunProcess in the extraction folder using the shared slot, and a nonzero exit code fails
 * the stage.
 */
#include "archive/packer_stage.h"

#include "archive/expand_command.h"
#include "archive/extract_archive.h"
#include "archive/zip_writer.h"
#include "config/packer_specs.h"
#include "foundation/folder_entries.h"
#include "foundation/path_utils.h"

#include <sys/stat.h>

namespace tarvex {

void ListFolderTree(const std::string& folder, std::vector<std::string>& paths, bool recurse,
                    bool reset) {
    // Only the outermost call clears the list; recursive calls append to it.
    if (reset)
        paths.clear();
    ForEachFolderEntry(folder, [&](std::string_view name) {
        const std::string path = JoinPath(folder, name);
        struct stat info {};
        // lstat does not follow links, so links and every other type that is neither folder nor
        // regular file are left out.
        if (lstat(path.c_str(), &info) != 0 || (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)))
            return; // gone, or a "system" entry
        // A subfolder's contents are pushed before the subfolder itself: a folder a holding b
        // gives .../a/b, then .../a.
        if (S_ISDIR(info.st_mode) && recurse)
            ListFolderTree(path, paths, true, false);
        paths.push_back(path);
    });
}

std::vector<FolderItem> ListFolderItems(const std::string& folder) {
    std::vector<std::string> paths;
    ListFolderTree(folder, paths, true, true);
    const std::string root = WithTrailingSlash(folder);
    std::vector<FolderItem> items;
    items.reserve(paths.size());
    for (std::string& path : paths) {
        // Paths outside the root, or equal to it, are skipped. With root w/, the path w/x gets the
        // name x.
        if (!path.starts_with(root) || path.size() == root.size())
            continue;
        std::string name = path.substr(root.size());
        items.push_back({std::move(path), std::move(name)});
    }
    return items;
}

namespace {

std::uint32_t RunPackerProgram(const AppSettings& settings, const PackerSpec& spec,
                               const std::string& candidatePath, const std::string& workingFolder,
                               PackerProcessSlot& slot) {
    const auto program = ResolveExecutable(spec.executable, settings.programFolder);
    // An executable that cannot be resolved is reported as exit code 1, the same as a failing
    // program.
    if (!program)
        return 1;
    ProcessCommand command;
    command.arguments = ExpandCommand(*program, spec.commandTemplate, candidatePath, workingFolder);
    command.workingDirectory = workingFolder;
    const int nice = NiceValueFromPriority(ThreadPriorityFromName(settings.threadPriority));
    return RunProcess(command, nice, settings.showPackerWindow, slot);
}

} // namespace

std::uint32_t RunFinalStep(const AppSettings& settings, const std::string& candidatePath,
                           const std::string& workingFolder, PackerProcessSlot& slot) {
    return RunPackerProgram(settings, settings.finalStep, candidatePath, workingFolder, slot);
}

namespace {

// The final command on a new candidate, then its listing.
bool FinishCandidate(const AppSettings& settings, const std::string& candidatePath,
                     const std::string& extractionFolder, EntryList& entries,
                     PackerProcessSlot& slot) {
    // With no final-step executable the listing follows directly; a nonzero exit fails the stage
    // before any listing.
    if (!settings.finalStep.executable.empty() &&
        RunFinalStep(settings, candidatePath, extractionFolder, slot) != 0)
        return false;
    return ListEntries(candidatePath, entries);
}

} // namespace

bool RepackInternal(const AppSettings& settings, const std::string& candidatePath,
                    const std::string& extractionFolder, EntryList& entries,
                    PackerProcessSlot& slot) {
    // Returns true without creating a candidate or filling entries.
    if (settings.skipInternZip)
        return true;
    ZipWriter writer;
    if (!writer.Create(candidatePath))
        return false;
    bool ok = true;
    for (const FolderItem& item : ListFolderItems(extractionFolder)) {
        if (!ok)
            break;
        // Stops at the first item the writer cannot add.
        ok = writer.AddFile(item.path, item.name);
    }
    // Close runs even after a failed add, and its result counts too.
    ok = writer.Close() && ok;
    return ok && FinishCandidate(settings, candidatePath, extractionFolder, entries, slot);
}

bool RepackWithEngineStage(const AppSettings& settings, EngineKind kind,
                           const std::string& candidatePath, const std::string& extractionFolder,
                           EntryList& entries, PackerProcessSlot& slot,
                           const std::atomic<bool>* stopRequested) {
    EngineOptions options;
    options.kind = kind;
    options.zopfliIterations = settings.zopfliIterations;
    options.zopfliMaxSize = settings.zopfliMaxSize;
    options.threads = settings.engineThreads;
    options.stopRequested = stopRequested;
    return RepackWithEngine(options, candidatePath, extractionFolder) &&
           FinishCandidate(settings, candidatePath, extractionFolder, entries, slot);
}

bool RunExternalPacker(const AppSettings& settings, std::size_t packerIndex,
                       const std::string& candidatePath, const std::string& extractionFolder,
                       EntryList& entries, PackerProcessSlot& slot) {
    // An out-of-range index fails without running anything.
    if (packerIndex >= settings.packers.size())
        return false;
    if (RunPackerProgram(settings, settings.packers[packerIndex], candidatePath, extractionFolder,
                         slot) != 0)
        return false;
    // Same final step and listing as FinishCandidate.
    if (!settings.finalStep.executable.empty() &&
        RunFinalStep(settings, candidatePath, extractionFolder, slot) != 0)
        return false;
    return ListEntries(candidatePath, entries);
}

} // namespace tarvex
