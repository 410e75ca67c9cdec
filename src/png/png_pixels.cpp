#include "png/png_pixels.h"

#include "png/png_layout.h"

#include <csetjmp>
#include <cstring>
#include <png.h>
#include <zlib.h>

namespace tarvex {

namespace {

constexpr std::string_view Signature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::uint32_t MostDimension = 0x7fffffffu;

struct MemoryReader {
    std::string_view bytes;
    std::size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t size) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->bytes.size() - reader->at < size)
        png_error(png, "read past the end");
    std::memcpy(out, reader->bytes.data() + reader->at, size);
    reader->at += size;
}

void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// One libpng read structure, freed with its information.
class PngReader {
  public:
    explicit PngReader(std::string_view bytes) : reader_{bytes, 0} {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
        if (png_ != nullptr)
            info_ = png_create_info_struct(png_);
    }
    ~PngReader() {
        if (png_ != nullptr)
            png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool Ok() const { return png_ != nullptr && info_ != nullptr; }

    // The header read and every conversion to 16-bit RGBA asked for.
    bool Start(std::uint32_t& width, std::uint32_t& height) {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        png_set_read_fn(png_, &reader_, ReadFromMemory);
        png_set_user_limits(png_, MostDimension, MostDimension);
        png_set_chunk_malloc_max(png_, 0);
        png_read_info(png_, info_);
        const png_byte colour = png_get_color_type(png_, info_);
        const bool alpha =
            (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
        png_set_expand(png_);
        png_set_expand_16(png_);
        png_set_gray_to_rgb(png_);
        if (!alpha)
            png_set_add_alpha(png_, 0xffff, PNG_FILLER_AFTER);
        png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        width = png_get_image_width(png_, info_);
        height = png_get_image_height(png_, info_);
        return png_get_rowbytes(png_, info_) == std::size_t{width} * 8 &&
               png_get_bit_depth(png_, info_) == 16 && png_get_channels(png_, info_) == 4;
    }

    bool Interlaced() const {
        return png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
    }

    // The next row of a file that is not interlaced, into `row`.
    bool ReadRow(std::string& row) {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        png_read_row(png_, reinterpret_cast<png_bytep>(row.data()), nullptr);
        return true;
    }

    // The rest of the file after its last row.
    bool End() {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        png_read_end(png_, nullptr);
        return true;
    }

    // The rows into `rows` (one pointer per row), then the rest of the file.
    bool Finish(png_bytepp rows) {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        png_read_image(png_, rows);
        png_read_end(png_, nullptr);
        return true;
    }

  private:
    MemoryReader reader_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

std::optional<PngFrame> DecodeImage(std::string_view bytes) {
    PngReader reader(bytes);
    PngFrame frame;
    if (!reader.Ok() || !reader.Start(frame.width, frame.height))
        return std::nullopt;
    const std::uint64_t rowBytes = std::uint64_t{frame.width} * 8;
    if (frame.height == 0 || rowBytes > MostFramePixelBytes / frame.height)
        return std::nullopt;
    frame.rgba16.assign(static_cast<std::size_t>(rowBytes * frame.height), '\0');
    std::vector<png_bytep> rows(frame.height);
    for (std::uint32_t y = 0; y < frame.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(frame.rgba16.data() + y * rowBytes);
    if (!reader.Finish(rows.data()))
        return std::nullopt;
    return frame;
}

void AppendBig32(std::string& out, std::uint32_t value) {
    for (const int shift : {24, 16, 8, 0})
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void AppendChunk(std::string& out, std::string_view type, std::string_view data) {
    AppendBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.append(type);
    out.append(data);
    AppendBig32(out,
                static_cast<std::uint32_t>(crc32_z(
                    0, reinterpret_cast<const Bytef*>(out.data() + typeAt), out.size() - typeAt)));
}

// Animation frame `s` as a file of its own: the header with the frame's
// size, the palette and transparency chunks, its zlib stream as one IDAT.
std::optional<std::string> FrameFile(std::string_view bytes, const PngFile& file,
                                     const PngHeader& header, std::size_t s) {
    const auto size = StreamFrameSize(bytes, file, header, s);
    if (!size)
        return std::nullopt;
    std::string out(Signature);
    std::string ihdr(bytes.substr(file.chunks.front().offset + 8, 13));
    ihdr.replace(0, 8, "");
    std::string sized;
    AppendBig32(sized, size->first);
    AppendBig32(sized, size->second);
    AppendChunk(out, "IHDR", sized + ihdr);
    for (const PngChunk& chunk : file.chunks)
        if (chunk.type == "PLTE" || chunk.type == "tRNS")
            AppendChunk(out, chunk.type, bytes.substr(chunk.offset + 8, chunk.length));
    std::string zlib;
    for (const std::size_t c : file.streams[s].chunks) {
        const PngChunk& chunk = file.chunks[c];
        zlib.append(bytes.substr(chunk.offset + 12, chunk.length - 4));
    }
    AppendChunk(out, "IDAT", zlib);
    AppendChunk(out, "IEND", "");
    return out;
}

// What libpng reads for stream `s`: the file itself for the image (IDAT),
// a file of its own for an animation frame; nothing for a second image.
struct FrameSource {
    std::string own;
    std::string_view bytes;
};

std::optional<FrameSource> SourceOf(std::string_view bytes, const PngFile& file,
                                    const PngHeader& header, std::size_t s, bool& imageDone) {
    FrameSource source;
    if (!file.streams[s].frameData) {
        // One run of IDAT only: libpng reads the whole file as the image.
        if (imageDone)
            return std::nullopt;
        imageDone = true;
        source.bytes = bytes;
        return source;
    }
    auto own = FrameFile(bytes, file, header, s);
    if (!own)
        return std::nullopt;
    source.own = std::move(*own);
    source.bytes = source.own;
    return source;
}

// Both decode to the same size and samples. Row by row, the two side by
// side, so that a large image needs two rows of memory; an interlaced one
// (whose rows come together only at the last pass) decoded whole.
bool SameFramePixels(std::string_view a, std::string_view b) {
    PngReader first(a);
    PngReader second(b);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t otherWidth = 0;
    std::uint32_t otherHeight = 0;
    if (!first.Ok() || !second.Ok() || !first.Start(width, height) ||
        !second.Start(otherWidth, otherHeight) || width != otherWidth || height != otherHeight)
        return false;
    if (first.Interlaced() || second.Interlaced()) {
        const auto before = DecodeImage(a);
        const auto after = before ? DecodeImage(b) : std::nullopt;
        return after && before->rgba16 == after->rgba16;
    }
    const std::uint64_t rowBytes = std::uint64_t{width} * 8;
    if (rowBytes > MostFramePixelBytes)
        return false;
    std::string row(static_cast<std::size_t>(rowBytes), '\0');
    std::string otherRow(row.size(), '\0');
    for (std::uint32_t y = 0; y < height; ++y)
        if (!first.ReadRow(row) || !second.ReadRow(otherRow) || row != otherRow)
            return false;
    return first.End() && second.End();
}

} // namespace

std::optional<std::vector<PngFrame>> DecodePngFrames(std::string_view bytes, const PngFile& file) {
    const auto header = ReadPngHeader(bytes, file);
    if (!header)
        return std::nullopt;
    std::vector<PngFrame> frames;
    bool imageDone = false;
    for (std::size_t s = 0; s < file.streams.size(); ++s) {
        std::optional<PngFrame> frame;
        if (!file.streams[s].frameData) {
            // One run of IDAT only: libpng reads the whole file as the image.
            if (imageDone)
                return std::nullopt;
            imageDone = true;
            frame = DecodeImage(bytes);
        } else if (const auto own = FrameFile(bytes, file, *header, s)) {
            frame = DecodeImage(*own);
        }
        if (!frame)
            return std::nullopt;
        frames.push_back(std::move(*frame));
    }
    return frames;
}

bool SamePngPixels(std::string_view original, const PngFile& originalFile, std::string_view rebuilt,
                   const PngFile& rebuiltFile) {
    const auto header = ReadPngHeader(original, originalFile);
    const auto rebuiltHeader = ReadPngHeader(rebuilt, rebuiltFile);
    if (!header || !rebuiltHeader || originalFile.streams.size() != rebuiltFile.streams.size())
        return false;
    // Frame by frame: one frame of each held at a time.
    bool imageDone = false;
    bool rebuiltImageDone = false;
    for (std::size_t s = 0; s < originalFile.streams.size(); ++s) {
        const auto before = SourceOf(original, originalFile, *header, s, imageDone);
        const auto after =
            before ? SourceOf(rebuilt, rebuiltFile, *rebuiltHeader, s, rebuiltImageDone)
                   : std::nullopt;
        if (!after || !SameFramePixels(before->bytes, after->bytes))
            return false;
    }
    return true;
}

} // namespace tarvex
