// Writes a new archive file by file: the internal candidate of the re-pack.
#pragma once

#include "zip/entry_header.h"
#include "zip/output_file.h"

#include <functional>
#include <string>
#include <string_view>

namespace tarvex {

class ZipWriter {
  public:
    // Creates the archive, emptying an existing file.
    bool Create(const std::string& path);
    // Adds the file or folder at `fullPath` under `name`. A folder becomes a
    // directory entry. A file under 5 bytes, or one that Deflate would make
    // larger, is stored; every other file is deflated at level 9.
    bool AddFile(const std::string& fullPath, const std::string& name);
    // Adds the regular file at `fullPath` under `name` with data that was
    // already compressed (or is stored) elsewhere.
    bool AddPrepared(const std::string& fullPath, const std::string& name, std::uint16_t method,
                     std::uint32_t crc, std::uint64_t uncompressedSize, std::string_view data);
    // The same without a file behind it: only the data's own fields are
    // set (no time, no attributes), for an archive whose entries are copied
    // under other headers.
    bool AddPreparedData(const std::string& name, std::uint16_t method, std::uint32_t crc,
                         std::uint64_t uncompressedSize, std::string_view data);
    // Writes the central directory and the end record.
    bool Close();
    // AddFile asks `stopped` before each piece of a file it reads (64 KiB):
    // once the answer is yes, that file and so the archive fail. It may
    // also wait (a pause) before it answers.
    void StopWhen(std::function<bool()> stopped) { stopped_ = std::move(stopped); }

  private:
    bool WritePrepared(EntryHeader& entry, std::uint16_t method, std::uint32_t crc,
                       std::uint64_t uncompressedSize, std::string_view data);
    bool HeaderFor(const std::string& fullPath, const std::string& name, EntryHeader& entry,
                   bool& isFolder);
    bool AddData(int inputFd, EntryHeader& entry, std::uint64_t size);
    bool Deflate(int inputFd, EntryHeader& entry);
    bool Store(int inputFd, EntryHeader& entry, std::uint64_t size);
    bool Stopped() const { return stopped_ && stopped_(); }

    OutputFile out_;
    EntryList entries_;
    bool closed_ = false;
    std::function<bool()> stopped_;
};

} // namespace tarvex
