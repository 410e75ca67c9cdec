// What the stages of one archive need from the run around them: the action
// line, the archive's row and the stop flag. The worker provides it; the
// stages see nothing else of the worker.
#pragma once

#include <cstddef>
#include <string>

namespace tarvex {

class ArchiveHost {
  public:
    virtual ~ArchiveHost() = default;
    virtual void SetAction(const std::string& text) = 0;
    virtual void AddRow(std::size_t index, const std::string& path, const std::string& status,
                        const std::string& savedText) = 0;
    // True once a stop was asked for. Waits first while the front end holds
    // the run (a question on the screen).
    virtual bool StopSeen() = 0;
};

} // namespace tarvex
