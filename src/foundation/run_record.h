// What one run makes in places it shares with the user: its own scratch
// folder under the work folder, and the new archives it writes beside the
// originals. Each gets a name no one holds yet (created exclusively) and is
// listed, with its device, inode and birth time, in a record inside the
// scratch folder before anything is written to it. The record stays locked
// while its run lives. A later run removes what a killed run left by that
// record alone: a name that merely looks like one of ours, or a file that
// took a recorded name since, stays as it is.
//
// The scratch folder cannot be steered by another user: the work folder
// must be one that no other user can change (see folder_trust.h), and the
// run's own folder is made there with mkdirat 0700, opened without following
// a link, checked to be ours, and from then on reached only through its
// descriptor. A 0700 folder of ours in a folder no one else may write in, or
// in a sticky one (where only an entry's owner may rename or delete it),
// cannot be moved away or swapped for a link by anyone else; only then are
// paths below it handed to packer programs.
#pragma once

#include "foundation/file_utils.h"
#include "foundation/folder_trust.h"
#include "foundation/unique_fd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvex {

// Which file a name stands for, beyond reuse of its inode number: device,
// inode and birth time (zero where the file system keeps none).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t bornSeconds = 0;
    std::uint32_t bornNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// A new file of this run, empty, open for reading and writing.
struct MadeFile {
    std::string path;
    UniqueFd fd;
};

class RunRecord {
  public:
    RunRecord() = default;
    ~RunRecord() { End(); }
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // Makes the run's scratch folder under `workFolder` (a new name, 0700)
    // with the record in it, locked. False when either cannot be made, or
    // when the work folder is one another user could steer (Refusal says
    // which folder and why).
    bool Begin(const std::string& workFolder);
    bool Active() const { return record_.Valid(); }
    // The scratch folder, ending with '/' (the work folder's path without
    // links); empty before Begin.
    const std::string& Folder() const { return folder_; }
    // Why Begin refused the work folder: None when it did not.
    FolderDoubt Refusal() const { return refusal_; }
    const std::string& RefusedFolder() const { return refusedFolder_; }
    // Makes `path`, a folder directly inside Folder(), an empty private
    // folder (as PrepareScratchFolder), through the scratch folder's
    // descriptor.
    ScratchState ResetFolder(const std::string& path);

    // Creates a new file in `folder` named `name` + a unique part + `suffix`
    // (0600, created exclusively, so nothing that was there is reused) and
    // lists it; empty when it cannot be made or listed.
    std::optional<MadeFile> CreateFile(const std::string& folder, const std::string& name,
                                       const std::string& suffix);
    // Takes `path` off the list, then deletes it while it still holds the
    // file this run made.
    bool RemoveFile(const std::string& path);
    // Takes `path` off the list and leaves it (it has become the archive).
    void Forget(const std::string& path);
    // Removes every listed file still in place and the scratch folder with
    // all it holds, the record among it.
    void End();

  private:
    struct Entry {
        std::string path;
        FileStamp stamp;
    };
    bool Write();

    std::string folder_;
    std::string folderName_; // its name in the work folder
    UniqueFd work_;          // the work folder, open
    UniqueFd folderFd_;      // the scratch folder, open
    FileStamp folderStamp_;
    FolderDoubt refusal_ = FolderDoubt::None;
    std::string refusedFolder_;
    UniqueFd record_;
    std::vector<Entry> files_;
};

// The scratch folders of runs under `workFolder` that their records name,
// whether their runs still live or not.
std::vector<FileStamp> RecordedFolders(const std::string& workFolder);

// One of the folders on the way to `path` is one of `folders` (by device and
// inode, however the path reaches it).
bool LiesInFolder(const std::string& path, const std::vector<FileStamp>& folders);

// Removes what runs that ended without finishing (killed) left: each file
// their records list that still is the very file made, and their scratch
// folders. A record whose run lives, that does not read as one, or whose
// folder holds a path of `kept`, leaves everything as it is.
void RemoveLeftoversOfEndedRuns(const std::string& workFolder,
                                const std::vector<std::string>& kept);

} // namespace tarvex
