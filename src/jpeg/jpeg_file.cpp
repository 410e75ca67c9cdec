#include "jpeg/jpeg_file.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

// libjpeg reports errors by calling back, and the callback here leaves with
// longjmp. Every function that calls into libjpeg therefore sets its jump
// point itself, holds only plain C data, and returns a plain value; the
// objects that release libjpeg's state and buffers own that data from the
// outside and are never crossed by a jump.

namespace tarvex {
namespace {

// The largest coefficient arrays one image may need (2 bytes for each of the
// 64 coefficients of every block): about 90 megapixels at 4:2:0. Larger
// images are left as they are rather than held in memory.
constexpr std::uint64_t MaxCoefficientBytes = 256ull << 20;
// A progressive file with more scans than this is not one a real encoder
// wrote; decoding it again for every scan would take very long.
constexpr int MaxScans = 500;

// libjpeg's error handler with the place to jump back to.
struct ErrorTrap {
    jpeg_error_mgr manager; // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    JpegProblem problem;
};

ErrorTrap* TrapOf(j_common_ptr info) {
    return reinterpret_cast<ErrorTrap*>(info->err);
}

bool MeansUnsupported(int code) {
    return code == JERR_SOF_UNSUPPORTED || code == JERR_BAD_PRECISION ||
           code == JERR_NOT_COMPILED || code == JERR_ARITH_NOTIMPL ||
           code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY;
}

[[noreturn]] void LeaveOnError(j_common_ptr info) {
    ErrorTrap* trap = TrapOf(info);
    trap->problem =
        MeansUnsupported(trap->manager.msg_code) ? JpegProblem::Unsupported : JpegProblem::NotJpeg;
    std::longjmp(trap->jump, 1);
}

// A warning means libjpeg made up for damage (missing data, stray bytes,
// a bad scan order): such a file is not re-coded.
void LeaveOnWarning(j_common_ptr info, int level) {
    if (level >= 0)
        return; // trace messages
    TrapOf(info)->problem = JpegProblem::NotJpeg;
    std::longjmp(TrapOf(info)->jump, 1);
}

void StayQuiet(j_common_ptr) {}

void LimitScans(j_common_ptr info) {
    if (!info->is_decompressor ||
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= MaxScans)
        return;
    TrapOf(info)->problem = JpegProblem::Unsupported;
    std::longjmp(TrapOf(info)->jump, 1);
}

void SetUpTrap(ErrorTrap& trap) {
    jpeg_std_error(&trap.manager);
    trap.manager.error_exit = LeaveOnError;
    trap.manager.emit_message = LeaveOnWarning;
    trap.manager.output_message = StayQuiet;
    trap.problem = JpegProblem::NotJpeg;
}

// A JPEG file read as DCT coefficients; released by JpegCoefficients.
struct ReadState {
    jpeg_decompress_struct info{};
    ErrorTrap trap{};
    jpeg_progress_mgr progress{};
    jvirt_barray_ptr* coefficients = nullptr;
};

std::uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
    std::uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const std::uint64_t across = component.width_in_blocks + component.h_samp_factor;
        const std::uint64_t down = component.height_in_blocks + component.v_samp_factor;
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes;
}

// True when every component was in a scan and, in a progressive file, every
// bit of every coefficient arrived: otherwise decoders guess the missing
// bits (block smoothing), and a re-coding would decode differently.
bool IsComplete(const jpeg_decompress_struct& info) {
    for (int c = 0; c < info.num_components; ++c) {
        if (!info.comp_info[c].quant_table)
            return false;
        if (info.progressive_mode) {
            if (!info.coef_bits)
                return false;
            for (int k = 0; k < DCTSIZE2; ++k)
                if (info.coef_bits[c][k] != 0)
                    return false;
        }
    }
    return true;
}

// True when a saved APP2 segment is a multi-picture index: it holds offsets
// into the file, which re-coding moves.
bool HasPictureIndex(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 2 && marker->data_length >= 4 &&
            std::memcmp(marker->data, "MPF", 4) == 0)
            return true;
    return false;
}

JpegProblem ReadCoefficients(ReadState* state, const unsigned char* data, unsigned long size) {
    SetUpTrap(state->trap);
    state->info.err = &state->trap.manager;
    if (setjmp(state->trap.jump) != 0)
        return state->trap.problem;
    jpeg_create_decompress(&state->info);
    jpeg_decompress_struct& info = state->info;
    state->progress.progress_monitor = LimitScans;
    info.progress = &state->progress;
    info.mem->max_memory_to_use = static_cast<long>(MaxCoefficientBytes + (64 << 20));
    jpeg_mem_src(&info, data, size);
    for (int app = 0; app < 16; ++app)
        jpeg_save_markers(&info, JPEG_APP0 + app, 0xFFFF);
    jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return JpegProblem::NotJpeg;
    if (info.arith_code || info.data_precision != 8 || CoefficientBytes(info) > MaxCoefficientBytes)
        return JpegProblem::Unsupported;
    state->coefficients = jpeg_read_coefficients(&info);
    if (!state->coefficients || !IsComplete(info) || HasPictureIndex(info))
        return JpegProblem::Unsupported;
    // The decoder has read the end-of-image marker; what the source still
    // holds comes after it.
    if (info.src->bytes_in_buffer != 0)
        return JpegProblem::TrailingData;
    return JpegProblem::None;
}

// Owns a ReadState from before the first libjpeg call to its end.
class JpegCoefficients {
  public:
    JpegCoefficients() = default;
    JpegCoefficients(const JpegCoefficients&) = delete;
    JpegCoefficients& operator=(const JpegCoefficients&) = delete;
    ~JpegCoefficients() { jpeg_destroy_decompress(&state_.info); }

    JpegProblem Read(std::string_view bytes) {
        if (!LooksLikeJpeg(bytes))
            return JpegProblem::NotJpeg;
        return ReadCoefficients(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<unsigned long>(bytes.size()));
    }
    ReadState* State() { return &state_; }

  private:
    ReadState state_;
};

// A destination that grows a malloc'd buffer: it is released by its owner
// whatever way libjpeg leaves.
struct GrowingDestination {
    jpeg_destination_mgr manager; // first: libjpeg hands back a pointer to it
    unsigned char* data;
    std::size_t capacity;
    std::size_t length;
};

GrowingDestination* DestinationOf(j_compress_ptr info) {
    return reinterpret_cast<GrowingDestination*>(info->dest);
}

bool Grow(GrowingDestination* destination, std::size_t capacity) {
    void* grown = std::realloc(destination->data, capacity);
    if (!grown)
        return false;
    destination->data = static_cast<unsigned char*>(grown);
    destination->manager.next_output_byte = destination->data + destination->capacity;
    destination->manager.free_in_buffer = capacity - destination->capacity;
    destination->capacity = capacity;
    return true;
}

void StartDestination(j_compress_ptr info) {
    GrowingDestination* destination = DestinationOf(info);
    destination->capacity = 0;
    if (!Grow(destination, 64 << 10))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
}

boolean GrowDestination(j_compress_ptr info) {
    GrowingDestination* destination = DestinationOf(info);
    if (!Grow(destination, destination->capacity * 2))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    return TRUE;
}

void EndDestination(j_compress_ptr info) {
    GrowingDestination* destination = DestinationOf(info);
    destination->length = destination->capacity - destination->manager.free_in_buffer;
}

// A re-coding being written; released by JpegWriter.
struct WriteState {
    jpeg_compress_struct info{};
    ErrorTrap trap{};
    GrowingDestination destination{};
};

// Writes the source's coefficients with optimal Huffman tables (and a
// progressive scan order when `progressive`), the restart interval and
// every saved APPn and COM segment, in order, as they were.
bool WriteCoefficients(WriteState* state, ReadState* source, bool progressive) {
    SetUpTrap(state->trap);
    state->info.err = &state->trap.manager;
    if (setjmp(state->trap.jump) != 0)
        return false;
    if (setjmp(source->trap.jump) != 0)
        return false;
    jpeg_create_compress(&state->info);
    jpeg_compress_struct& info = state->info;
    state->destination.manager.init_destination = StartDestination;
    state->destination.manager.empty_output_buffer = GrowDestination;
    state->destination.manager.term_destination = EndDestination;
    info.dest = &state->destination.manager;
    jpeg_copy_critical_parameters(&source->info, &info);
    info.write_JFIF_header = FALSE;
    info.write_Adobe_marker = FALSE;
    info.optimize_coding = TRUE;
    info.restart_interval = source->info.restart_interval;
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_write_coefficients(&info, source->coefficients);
    for (jpeg_saved_marker_ptr marker = source->info.marker_list; marker; marker = marker->next)
        jpeg_write_marker(&info, marker->marker, marker->data, marker->data_length);
    jpeg_finish_compress(&info);
    return true;
}

// Owns a WriteState and the bytes written.
class JpegWriter {
  public:
    JpegWriter() = default;
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;
    ~JpegWriter() {
        jpeg_destroy_compress(&state_.info);
        std::free(state_.destination.data);
    }

    std::optional<std::string> Write(JpegCoefficients& source, bool progressive) {
        if (!WriteCoefficients(&state_, source.State(), progressive))
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(state_.destination.data),
                           state_.destination.length);
    }

  private:
    WriteState state_;
};

bool SameFrame(const jpeg_decompress_struct& a, const jpeg_decompress_struct& b) {
    if (a.image_width != b.image_width || a.image_height != b.image_height ||
        a.num_components != b.num_components || a.jpeg_color_space != b.jpeg_color_space ||
        a.data_precision != b.data_precision)
        return false;
    for (int c = 0; c < a.num_components; ++c) {
        const jpeg_component_info& x = a.comp_info[c];
        const jpeg_component_info& y = b.comp_info[c];
        if (x.component_id != y.component_id || x.h_samp_factor != y.h_samp_factor ||
            x.v_samp_factor != y.v_samp_factor || x.width_in_blocks != y.width_in_blocks ||
            x.height_in_blocks != y.height_in_blocks ||
            std::memcmp(x.quant_table->quantval, y.quant_table->quantval,
                        sizeof(x.quant_table->quantval)) != 0)
            return false;
    }
    return true;
}

bool SameMarkers(const jpeg_decompress_struct& a, const jpeg_decompress_struct& b) {
    jpeg_saved_marker_ptr x = a.marker_list;
    jpeg_saved_marker_ptr y = b.marker_list;
    for (; x && y; x = x->next, y = y->next)
        if (x->marker != y->marker || x->data_length != y->data_length ||
            std::memcmp(x->data, y->data, x->data_length) != 0)
            return false;
    return !x && !y;
}

// Compares every block within the image (not the padding of the last
// MCUs, which no decoder shows).
bool SameBlocks(ReadState* a, ReadState* b) {
    if (setjmp(a->trap.jump) != 0)
        return false;
    if (setjmp(b->trap.jump) != 0)
        return false;
    for (int c = 0; c < a->info.num_components; ++c) {
        const jpeg_component_info& component = a->info.comp_info[c];
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY x = a->info.mem->access_virt_barray(
                reinterpret_cast<j_common_ptr>(&a->info), a->coefficients[c], row, 1, FALSE);
            JBLOCKARRAY y = b->info.mem->access_virt_barray(
                reinterpret_cast<j_common_ptr>(&b->info), b->coefficients[c], row, 1, FALSE);
            if (std::memcmp(x[0], y[0], component.width_in_blocks * sizeof(JBLOCK)) != 0)
                return false;
        }
    }
    return true;
}

bool SameContent(JpegCoefficients& a, JpegCoefficients& b) {
    ReadState* x = a.State();
    ReadState* y = b.State();
    return SameFrame(x->info, y->info) && SameMarkers(x->info, y->info) && SameBlocks(x, y);
}

std::optional<std::string> Refuse(JpegProblem reason, JpegProblem* problem) {
    if (problem)
        *problem = reason;
    return std::nullopt;
}

} // namespace

bool LooksLikeJpeg(std::string_view bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 &&
           static_cast<unsigned char>(bytes[2]) == 0xFF;
}

std::optional<std::string> OptimiseJpeg(std::string_view jpeg, JpegProblem* problem) {
    std::optional<std::string> best;
    {
        JpegCoefficients source;
        if (const JpegProblem read = source.Read(jpeg); read != JpegProblem::None)
            return Refuse(read, problem);
        // Both scan orders: a progressive one is mostly smaller (by a few per
        // cent), but not always (small images, files from other encoders).
        best = JpegWriter().Write(source, false);
        std::optional<std::string> progressive = JpegWriter().Write(source, true);
        if (!best || (progressive && progressive->size() < best->size()))
            best = std::move(progressive);
        if (!best)
            return Refuse(JpegProblem::Unsupported, problem);
    }
    if (best->size() >= jpeg.size())
        return Refuse(JpegProblem::NotSmaller, problem);
    if (!SameJpegCoefficients(jpeg, *best))
        return Refuse(JpegProblem::Unsupported, problem);
    if (problem)
        *problem = JpegProblem::None;
    return best;
}

bool SameJpegCoefficients(std::string_view original, std::string_view changed) {
    JpegCoefficients a;
    JpegCoefficients b;
    return a.Read(original) == JpegProblem::None && b.Read(changed) == JpegProblem::None &&
           SameContent(a, b);
}

} // namespace tarvex
