// zlib's raw Deflate coders, each ended with its scope: the one decoder and
// the one level-9 encoder every part of the program uses.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <zlib.h>

namespace tarvex {

class RawInflater {
  public:
    RawInflater();
    ~RawInflater();
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;
    // False when zlib could not set the decoder up: it must not be used.
    bool Ready() const { return ready_; }
    z_stream& Stream() { return stream_; }

  private:
    z_stream stream_{};
    bool ready_ = false;
};

// zlib's memory level shapes the bytes its level 9 writes. The internal
// candidate of an archive has always been written with 8, the stream the
// deep mode tries for new content with 9; each keeps its own, so that no
// output changes.
inline constexpr int ArchiveMemoryLevel = 8;
inline constexpr int DeepMemoryLevel = 9;

class RawDeflater {
  public:
    // Level 9, a 32 KiB window, the default strategy.
    explicit RawDeflater(int memoryLevel);
    ~RawDeflater();
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;
    bool Ready() const { return ready_; }
    z_stream& Stream() { return stream_; }

  private:
    z_stream stream_{};
    bool ready_ = false;
};

// `content` deflated whole at level 9; empty when zlib fails or once
// `stopped`, asked between slices of 1 MiB of input, says yes.
std::string RawDeflateLevel9(std::string_view content, int memoryLevel,
                             const std::function<bool()>& stopped = {});

} // namespace tarvex
