// The library's versions, statuses, memory and options.
#include <cstdlib>
#include <cstring>

#include "lib/internal.h"
#include "vq/pixelformat.h"

namespace {

// Either both functions are set or both are null, which pelmor_set_allocator sees to, so
// LibAllocate and LibRelease choose the same side. Both null means malloc and free.
struct ALLOCATOR {
    pelmor_alloc_fn pfnAlloc = nullptr;
    pelmor_free_fn pfnFree = nullptr;
    void* pUser = nullptr;
};
// Set before any other call, as the header asks; read by every thread after.
ALLOCATOR g_allocator;

}  // namespace

void* LibAllocate(std::size_t nBytes) noexcept {
    // Never a request of 0: some allocators give null for it.
    if (nBytes == 0) nBytes = 1;
    // The block has to go back through LibRelease, since free cannot take a block of the caller's
    // allocator, nor its function one of malloc's.
    return g_allocator.pfnAlloc ? g_allocator.pfnAlloc(nBytes, g_allocator.pUser)
                                : std::malloc(nBytes);
}

void LibRelease(void* p) noexcept {
    // Null stops here, so the caller's free function need not expect it.
    if (!p) return;
    if (g_allocator.pfnFree) {
        g_allocator.pfnFree(p, g_allocator.pUser);
    } else {
        std::free(p);
    }
}

std::size_t PixelBytes(pelmor_format format) {
    // The format may be any integer a C caller put there, so the switch runs on the raw value. One
    // with no case falls through to 0, which MakeSourceDocument refuses.
    switch (RawValue(format)) {
        case PELMOR_FORMAT_RGBA8:
        case PELMOR_FORMAT_BGRX8:
            return 4;
        case PELMOR_FORMAT_RGB8:
            return 3;
        case PELMOR_FORMAT_RGB565:
        case PELMOR_FORMAT_RGB1555:
            return 2;
    }
    return 0;
}

pelmor_format FormatOfPixelFormat(int nPixelFormat) {
    // Any form but the two tested comes out as RGB565.
    return nPixelFormat == PF_RGB888    ? PELMOR_FORMAT_BGRX8
           : nPixelFormat == PF_RGB1555 ? PELMOR_FORMAT_RGB1555
                                        : PELMOR_FORMAT_RGB565;
}

// With nHeight 4 and bBottomUp set, y 0 gives row 3 of the buffer and y 3 gives row 0.
std::uint8_t* OutputRow(void* pPixels, std::uint32_t nWidth, std::uint32_t nHeight,
                        pelmor_format format, std::ptrdiff_t nStride, int bBottomUp,
                        std::uint32_t y) {
    // A stride of 0 means packed rows with no padding: 5 pixels of RGB8 take 15 bytes, not 16.
    if (nStride == 0) nStride = std::ptrdiff_t(nWidth * PixelBytes(format));
    const std::uint32_t nRow = bBottomUp ? nHeight - 1 - y : y;
    // The row number is made signed before the product, so a negative stride steps back from
    // pPixels, which then has to point at the row highest in memory.
    return static_cast<std::uint8_t*>(pPixels) + std::ptrdiff_t(nRow) * nStride;
}

bool ReadOptions(const pelmor_options* pGiven, pelmor_options* pOptions) {
    // Defaults go in first and the caller's bytes over them, so fields past the end of a shorter
    // struct keep their defaults.
    pelmor_options_init(pOptions);
    if (!pGiven) return true;
    // Every field of the first version is there; later ones only as far as
    // the caller's struct reaches.
    constexpr std::size_t FIRST_VERSION =
        offsetof(pelmor_options, given_level_count) + sizeof(pGiven->given_level_count);
    // This has to come before the copy, which takes as many bytes as struct_size claims.
    if (pGiven->struct_size < FIRST_VERSION) return false;
    // The smaller size wins: a longer struct than this one is cut, and its extra fields are
    // ignored.
    std::memcpy(static_cast<void*>(pOptions), pGiven,
                pGiven->struct_size < sizeof *pOptions ? pGiven->struct_size : sizeof *pOptions);
    // The copy brought the caller's size along. The result is a full struct, which can be passed
    // through ReadOptions again, as pelmor_compress_vqt does.
    pOptions->struct_size = sizeof *pOptions;
    // Compress casts several of these to int or UINT without another check, so their ranges are
    // settled here.
    const bool bKnown =
        IsBetween(pOptions->quality, PELMOR_QUALITY_DEFAULT, PELMOR_QUALITY_MAX) &&
        IsBetween(pOptions->mip_filter, PELMOR_MIP_FILTER_BOX, PELMOR_MIP_FILTER_KAISER) &&
        pOptions->level_weight >= -1 && pOptions->level_weight <= 17 &&
        pOptions->exact_levels <= 17 &&
        IsBetween(pOptions->resize, PELMOR_RESIZE_NONE, PELMOR_RESIZE_EXACT) &&
        IsBetween(pOptions->form16, PELMOR_FORM16_AUTO, PELMOR_FORM16_RGB1555);
    // A null given_levels is accepted only with a count of 0, because Compress indexes it up to
    // the count.
    return bKnown && (pOptions->given_level_count == 0 || pOptions->given_levels);
}

extern "C" {

PELMOR_API const char* pelmor_version(void) {
    return PELMOR_VERSION;
}

PELMOR_API const char* pelmor_status_text(pelmor_status status) {
    // An integer that names no status reaches the last return, so the result is not null. The
    // texts are literals, not to be freed.
    switch (RawValue(status)) {
        case PELMOR_OK:
            return "success";
        case PELMOR_ERROR_INVALID_ARGUMENT:
            return "invalid argument";
        case PELMOR_ERROR_OUT_OF_MEMORY:
            return "out of memory";
        case PELMOR_ERROR_SIDES:
            return "sides must be powers of two from 1 to 1024";
        case PELMOR_ERROR_TOO_SMALL:
            return "too small to compress: both sides must be at least 2 pixels";
        case PELMOR_ERROR_CANNOT_OPEN:
            return "the file cannot be opened or read";
        case PELMOR_ERROR_UNKNOWN_KIND:
            return "not a kind of file the library reads (BMP, PNG, JPEG, WebP, GIF, TGA, VQT)";
        case PELMOR_ERROR_DAMAGED:
            return "the picture file is damaged or of a form not read";
        case PELMOR_ERROR_NOT_A_PICTURE:
            return "a texture file, not a picture";
        case PELMOR_ERROR_NOT_A_TEXTURE:
            return "not a texture file";
        case PELMOR_ERROR_NO_LEVEL:
            return "the texture has no such level";
        case PELMOR_ERROR_NO_FIGURES:
            return "the texture keeps no figures";
        case PELMOR_ERROR_GIVEN_LEVEL:
            return "a given mip level does not fit the chain";
        case PELMOR_ERROR_TOO_LARGE:
            return "too large";
        case PELMOR_ERROR_EXACT_LEVELS:
            return "the exact mip levels need more codewords than a texture has";
        case PELMOR_ERROR_INTERNAL:
            return "internal error";
    }
    return "unknown status";
}

PELMOR_API pelmor_status pelmor_set_allocator(pelmor_alloc_fn alloc, pelmor_free_fn free_fn,
                                              void* user) {
    // One function without the other is refused, as blocks would then be taken from one allocator
    // and returned to another. Both null goes back to malloc and free.
    if (!alloc != !free_fn) return PELMOR_ERROR_INVALID_ARGUMENT;
    g_allocator = ALLOCATOR{alloc, free_fn, alloc ? user : nullptr};
    return PELMOR_OK;
}

PELMOR_API void pelmor_free(void* block) {
    LibRelease(block);
}

PELMOR_API void pelmor_options_init(pelmor_options* options) {
    if (!options) return;
    // Fields not named below start as 0, among them threads, which makes Compress use the shared
    // helpers, and mipmap, which leaves the chain off.
    std::memset(static_cast<void*>(options), 0, sizeof *options);
    options->struct_size = sizeof *options;
    options->quality = PELMOR_QUALITY_DEFAULT;
    options->mip_filter = PELMOR_MIP_FILTER_BOX;
    options->resize = PELMOR_RESIZE_NONE;
    options->form16 = PELMOR_FORM16_AUTO;
    options->figures = 1;
}

}  // extern "C"
