/*
 * Turns failed extraction and failed archive taking into the text the log shows. Each enum value
 * maps to a string-table id. Some texts get a value put in: a method name, a system error's text
 * or the depth limit. Most extraction texts get the entry's name added at the end.
 * ExtractFailureText and TakeFailureText are the entry points, and the helpers above them each map
 * one inner enum.
 */
#include "worker/extract_reason.h"

#include "foundation/system_error_text.h"
#include "string_table.h"

#include <sys/stat.h>

namespace tarvex {

namespace {

// `id`'s text with its one %s filled in.
std::string WithValue(int id, const std::string& value) {
    // Only the first "%s" is replaced. For example, a text "method %s" with "LZMA" gives "method
    // LZMA". If the text holds no "%s", the value is dropped and the text comes back unchanged.
    std::string text = Shown(id);
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// Maps a ZIP method number to a name. Numbers 2 through 5 all give "Reduce". Any number not
// listed, 0 and 8 among them, gets the numbered text, such as the id's text with "7" put in.
std::string MethodName(std::uint16_t method) {
    switch (method) {
    case 1:
        return "Shrink";
    case 2:
    case 3:
    case 4:
    case 5:
        return "Reduce";
    case 6:
        return "Implode";
    case 9:
        return "Deflate64";
    case 10:
        return "PKWARE DCL Implode";
    case 12:
        return "BZip2";
    case 14:
        return "LZMA";
    case 93:
        return "Zstandard";
    case 95:
        return "XZ";
    case 96:
        return "JPEG";
    case 97:
        return "WavPack";
    case 98:
        return "PPMd";
    default:
        return WithValue(IDS_ZIP_METHOD_NUMBER, std::to_string(method));
    }
}

// Damaged, OpenFailed and None share the damaged-archive text. ExtractFailureText handles
// OpenFailed before it calls this, so OpenFailed never reaches here from that path.
int ArchiveText(ZipError error) {
    switch (error) {
    case ZipError::NotZip:
        return IDS_ZIP_NO_END_RECORD;
    case ZipError::MultiVolume:
        return IDS_ZIP_MULTI_VOLUME;
    case ZipError::Ambiguous:
        return IDS_AMBIGUOUS_END;
    case ZipError::TrailingBytes:
        return IDS_TRAILING_BYTES;
    case ZipError::UnlistedBytes:
        return IDS_UNLISTED_BYTES;
    case ZipError::Damaged:
    case ZipError::OpenFailed:
    case ZipError::None:
        break;
    }
    return IDS_ZIP_DAMAGED;
}

// Empty and None both give the empty-name text.
int NameText(NameProblem problem) {
    switch (problem) {
    case NameProblem::Absolute:
        return IDS_ZIP_ABSOLUTE_NAME;
    case NameProblem::DriveLetter:
        return IDS_ZIP_DRIVE_LETTER;
    case NameProblem::Parent:
        return IDS_ZIP_PARENT_NAME;
    case NameProblem::Nul:
        return IDS_ZIP_NUL_NAME;
    case NameProblem::Empty:
    case NameProblem::None:
        break;
    }
    return IDS_ZIP_EMPTY_NAME;
}

// Damaged, StoppedBySink and None all give the damaged-entry text. Only Method puts a value in,
// the method's name.
std::string DataText(const ExtractFailure& failure) {
    switch (failure.data) {
    case EntryProblem::Encrypted:
        return Shown(IDS_ZIP_ENCRYPTED);
    case EntryProblem::Method:
        return WithValue(IDS_ZIP_METHOD, MethodName(failure.method));
    case EntryProblem::LocalHeader:
        return Shown(IDS_ZIP_LOCAL_HEADER);
    case EntryProblem::Truncated:
        return Shown(IDS_ZIP_TRUNCATED_ENTRY);
    case EntryProblem::CrcMismatch:
        return Shown(IDS_ZIP_CRC);
    case EntryProblem::Damaged:
    case EntryProblem::StoppedBySink:
    case EntryProblem::None:
        break;
    }
    return Shown(IDS_ZIP_DAMAGED_ENTRY);
}

} // namespace

// The entry's name is joined straight after the text, not put in through "%s". Kind::TooDeep is
// the only kind that adds no name.
std::string ExtractFailureText(const ExtractFailure& failure) {
    using Kind = ExtractFailure::Kind;
    // Shown escaped (a NUL as \x00) where it is printed.
    const std::string& entry = failure.entry;
    switch (failure.kind) {
    case Kind::Archive:
        // With systemError 0 there is no error to name, so the file is reported as not a regular
        // file.
        if (failure.archive == ZipError::OpenFailed)
            return failure.systemError != 0
                       ? WithValue(IDS_CANNOT_OPEN, SystemErrorText(failure.systemError))
                       : Shown(IDS_NOT_A_REGULAR_FILE);
        return Shown(ArchiveText(failure.archive));
    case Kind::LocalHeader:
        return Shown(IDS_ZIP_LOCAL_HEADER) + entry;
    case Kind::Overlapping:
        return Shown(IDS_ZIP_OVERLAPPING) + entry;
    case Kind::Link:
        return Shown(IDS_ZIP_LINK_ENTRY) + entry;
    case Kind::Name:
        return Shown(NameText(failure.name)) + entry;
    case Kind::TooDeep: {
        char text[256];
        // The depth limit fills the text's unsigned-number field; the buffer caps the result at
        // 255 characters.
        std::snprintf(text, sizeof text, ShownText(IDS_NESTED_TOO_DEEP).data(),
                      static_cast<unsigned>(MaxFolderDepth));
        return text;
    }
    case Kind::Data:
        return DataText(failure) + entry;
    case Kind::SameName:
        return Shown(IDS_DUPLICATE_NAME) + entry;
    case Kind::Write:
        return WithValue(IDS_CANNOT_WRITE_UNPACKED, SystemErrorText(failure.systemError)) + entry;
    case Kind::None:
        break;
    }
    return Shown(IDS_EXTRACT_FAILED);
}

// Locked means the archive was taken, so the empty text stands for no failure.
std::string TakeFailureText(ArchiveLock::Result result, const std::string& path, int systemError) {
    using Result = ArchiveLock::Result;
    struct stat info {};
    switch (result) {
    case Result::Locked:
        return {};
    case Result::Busy:
        return Shown(IDS_ARCHIVE_BUSY);
    case Result::Missing:
        return Shown(IDS_PATH_MISSING);
    case Result::NotAFile:
        // lstat looks at the link itself, and stat follows it. A link whose target stat cannot
        // reach is dangling; otherwise the link was not followed. A folder is checked next, and
        // anything else is not a regular file.
        if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return Shown(stat(path.c_str(), &info) != 0 ? IDS_DANGLING_LINK
                                                        : IDS_LINK_NOT_FOLLOWED);
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return Shown(IDS_IS_A_FOLDER);
        return Shown(IDS_NOT_A_REGULAR_FILE);
    case Result::Unreadable:
        return systemError != 0 ? WithValue(IDS_CANNOT_OPEN, SystemErrorText(systemError))
                                : Shown(IDS_CANNOT_READ_ARCHIVE);
    }
    // Reached only by a Result value outside the cases named above.
    return Shown(IDS_CANNOT_READ_ARCHIVE);
}

} // namespace tarvex
