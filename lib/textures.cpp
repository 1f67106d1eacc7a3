// Textures: compressed from the caller's pixels as the converter compresses
// a file's, or taken from .vqt bytes as its texture reader takes them; each
// held as its .vqt file, which the codebook and level views point into.
#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>

#include "compress/chain.h"
#include "compress/driver.h"
#include "compress/figures.h"
#include "compress/resize.h"
#include "document/pelmordoc.h"
#include "files/imagefiles.h"
#include "files/vqtlayout.h"
#include "lib/internal.h"
#include "vq/pixelformat.h"
#include "vq/refine.h"
#include "vq/threads.h"

namespace {

// Reads a little-endian word byte by byte, so p needs no alignment and the host's byte order does
// not matter: 00 04 00 00 gives 1024. The bytes are widened first because shifting an int by 24
// could reach its sign bit.
std::uint32_t ReadWord32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Indexes texture's .vqt bytes: its codebook and nLevels levels.
void IndexTexture(pelmor_texture& texture, int nLevels, bool bMipmapped) {
    // vqt has to hold the whole file by now: the sides, the codebook and the map positions are all
    // worked out from it.
    const std::uint8_t* p = texture.vqt.data();
    // The header keeps the height before the width.
    const DWORD nHeight = ReadWord32(p + 4), nWidth = ReadWord32(p + 8);
    // There are 256 codewords of 4 texels, each texel a 16-bit word, low byte first. Texel t of
    // codeword i lands at 4 * i + t, where pelmor_texture_decode looks for it.
    for (std::size_t i = 0; i < 256 * 4; ++i) {
        const std::uint8_t* q = p + VQT_HEADER_BYTES + 2 * i;
        texture.codebook[i] = std::uint16_t(q[0] | q[1] << 8);
    }
    // The maps follow one another from here, level 0 first, so each level begins where the sizes
    // of those before it add up to. Positions are kept as offsets into vqt, not as pointers.
    std::size_t nAt = VQT_FIRST_MAP_AT;
    texture.levels.clear();
    for (int k = 0; k < nLevels; ++k) {
        texture.levels.push_back({MipLevelSide(nWidth, k), MipLevelSide(nHeight, k), nAt});
        nAt += std::size_t(TextureMapBytes(nWidth, nHeight, k));
    }
    pelmor_texture_desc& desc = texture.desc;
    desc.width = nWidth;
    desc.height = nHeight;
    desc.levels = std::uint32_t(nLevels);
    // Added with an or, because Compress may have set the transparent flag already.
    desc.flags |= bMipmapped ? PELMOR_TEXTURE_MIPMAPPED : 0;
    // The word as it stands in the file, kept apart from flags, which holds the library's own
    // PELMOR_TEXTURE_ bits.
    desc.file_flags = ReadWord32(p + 12);
    desc.vqt_size = texture.vqt.size();
}

// The threads a compression runs on, as the options say.
class CCallThreads {
public:
    // The count includes the calling thread: 4 makes 3 helpers and 1 makes none. With 0 nothing is
    // made, and the test also keeps nThreads - 1 from wrapping round. Large counts are cut to
    // VQ_MAX_HELPERS.
    explicit CCallThreads(std::uint32_t nThreads) {
        if (nThreads >= 1)
            m_pOwn = std::make_unique<CVQThreads>(
                std::min<UINT>(nThreads - 1, CVQThreads::VQ_MAX_HELPERS));
    }
    CVQThreads* Get() const { return m_pOwn.get(); }

private:
    std::unique_ptr<CVQThreads> m_pOwn;  // null: the shared helpers
};

// Makes the source document, resizes it, gathers the given levels, compresses, and then writes the
// result as .vqt bytes into the texture object. *ppTexture is set only at the very end, so an
// error or exception leaves the caller's null in place.
pelmor_status Compress(const pelmor_image& image, const pelmor_options& options,
                       pelmor_texture** ppTexture) {
    const bool bResize = options.resize != PELMOR_RESIZE_NONE;
    CPelmorDoc source;
    std::size_t nSoftAlpha = 0;
    // With a resize to come, sides that are not a texture's are let through, since the resize will
    // replace them.
    pelmor_status nStatus = MakeSourceDocument(image, bResize, source, &nSoftAlpha);
    if (nStatus != PELMOR_OK) return nStatus;
    if (bResize) {
        RESIZECHOICE choice;
        // The value is passed on as a plain number, so PELMOR_RESIZE_ and RESIZE_ constants have
        // to keep the same values. The mip filter below is passed the same way.
        choice.nRule = int(options.resize);
        choice.nWidth = options.resize_width;
        choice.nHeight = options.resize_height;
        // The exact rule takes the caller's own sides, so both must be sides a texture can have.
        if (choice.nRule == RESIZE_EXACT &&
            (!IsTextureSide(choice.nWidth) || !IsTextureSide(choice.nHeight)))
            return PELMOR_ERROR_INVALID_ARGUMENT;
        UINT nWidth = 0, nHeight = 0;
        ResizedSides(choice, UINT(source.GetWidth()), UINT(source.GetHeight()), &nWidth, &nHeight);
        // The resize comes before the given levels are added, because AddGivenLevel is handed
        // source and has to see its final sides.
        if (!ResizeDocument(source, nWidth, nHeight)) return PELMOR_ERROR_OUT_OF_MEMORY;
    }

    CHAINOPTIONS chain;
    chain.nFilter = int(options.mip_filter);
    chain.bWrap = options.wrap != 0;
    chain.sharing.nWeight = options.level_weight;
    chain.sharing.nExactLevels = options.exact_levels;
    // Without mipmap the loop does not run, and given levels are ignored, not refused.
    for (std::uint32_t i = 0; options.mipmap && i < options.given_level_count; ++i) {
        const pelmor_given_level& given = options.given_levels[i];
        CPelmorDoc level;
        std::size_t nLevelSoftAlpha = 0;
        // Any sides, so that a wrong one is the level's fault.
        nStatus = MakeSourceDocument(given.image, true, level, &nLevelSoftAlpha);
        if (nStatus != PELMOR_OK) return nStatus;
        std::string strError;
        // Level 0 is the image itself, so given levels count from 1. The range is tested first,
        // and AddGivenLevel is not called for a number outside it. The text in strError is
        // dropped; the caller gets the status.
        if (given.level < 1 || given.level > VQ_MAX_LEVELS ||
            !AddGivenLevel(&chain, int(given.level), "level", level, source, &strError))
            return PELMOR_ERROR_GIVEN_LEVEL;
    }

    CPelmorDoc texture;
    const CCallThreads threads(options.threads);
    // With a thread count of 0 the compressor keeps its own options. Otherwise it gets a pointer
    // that threads still owns, so threads must live until the compression is done.
    if (threads.Get()) {
        VQOPTIONS vq;
        vq.pThreads = threads.Get();
        texture.m_compressor.SetOptions(vq);
    }
    COMPRESSCHOICES choices;
    choices.bMipmap = options.mipmap != 0;
    choices.nQuality = UINT(options.quality);
    choices.pChain = &chain;
    // The texture is held as its file; its picture is decoded on demand.
    choices.bNoPicture = true;
    const COMPRESSSTATUS nCompressed = CompressTexture(texture, source, choices);
    // Two outcomes have a status of their own, as the caller can act on them; the rest is reported
    // as internal.
    if (nCompressed == COMPRESS_TOO_SMALL) return PELMOR_ERROR_TOO_SMALL;
    if (nCompressed == COMPRESS_EXACT_LEVELS_UNFIT) return PELMOR_ERROR_EXACT_LEVELS;
    if (nCompressed != COMPRESS_OK) return PELMOR_ERROR_INTERNAL;

    pelmor_texture* pTexture = LibNew<pelmor_texture>();
    try {
        LIBBYTES& vqt = pTexture->vqt;
        // The file arrives in pieces, each added to the end of vqt, so the pieces must come in
        // file order.
        const SAVESTATUS nPut = PutTextureFile(texture, [&vqt](const void* pBytes, DWORD nBytes) {
            const std::uint8_t* p = static_cast<const std::uint8_t*>(pBytes);
            vqt.insert(vqt.end(), p, p + nBytes);
            return true;
        });
        // Thrown and not returned, so that the handler below frees the texture and Guarded reports
        // that memory ran out.
        if (nPut != SAVE_OK) throw std::bad_alloc();
        // Transparency is taken from the source's pixel form. pelmor_texture_decode needs the flag
        // to give codeword 0 an alpha of 0.
        if (source.m_nPixelFormat == PF_RGB1555) pTexture->desc.flags |= PELMOR_TEXTURE_TRANSPARENT;
        IndexTexture(*pTexture, texture.GetLevelCount(), texture.m_bMipmapped != FALSE);
        if (options.figures) {
            // The figures compare source with the compressed texture, so both documents must still
            // be there.
            const std::vector<LEVELFIGURES> figures = TextureFigures(source, texture, chain);
            for (const LEVELFIGURES& f : figures)
                pTexture->figures.push_back(
                    {f.dPsnr, f.dSeenPsnr, f.bTransparency ? 1 : 0, f.nCut});
            // The flag promises one entry for each level, which lets pelmor_texture_figures index
            // without a check of its own. With 5 levels and 4 entries it stays off, and the
            // texture counts as having no figures.
            if (pTexture->figures.size() == pTexture->levels.size())
                pTexture->desc.flags |= PELMOR_TEXTURE_FIGURES;
        }
    } catch (...) {
        // Figures or bytes may run out of memory; the texture is freed before the exception goes
        // on.
        LibDelete(pTexture);
        throw;
    }
    *ppTexture = pTexture;
    return PELMOR_OK;
}

// The texture file's header from data, zeros where it is shorter.
VQTHEADER HeaderOf(const void* data, size_t size) {
    VQTHEADER header = {};
    // Data too short is not read at all, which also covers null data with size 0. The copy is
    // sizeof header long, so VQTHEADER must not outgrow VQT_HEADER_BYTES.
    if (size >= VQT_HEADER_BYTES) std::memcpy(&header, data, sizeof header);
    return header;
}

// Writes the 8-bit RGB (or RGB565) pixel of codebook word w, alpha a.
inline void PutPixel(std::uint8_t* p, pelmor_format format, std::uint16_t w, std::uint8_t nAlpha) {
    if (format == PELMOR_FORMAT_RGB565) {
        // Copied as bytes because the caller's buffer may put the pixel at an odd address. The
        // word lands in the host's byte order, and alpha is dropped.
        std::memcpy(p, &w, 2);
        return;
    }
    const RGB8 c = Rgb565ToRgb8(w);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    // RGB8 ends after three bytes; a fourth would fall on the next pixel.
    if (format == PELMOR_FORMAT_RGBA8) p[3] = nAlpha;
}

}  // namespace

extern "C" {

PELMOR_API pelmor_status pelmor_compress(const pelmor_image* image, const pelmor_options* options,
                                         pelmor_texture** texture) {
    if (texture) *texture = nullptr;
    if (!image || !texture) return PELMOR_ERROR_INVALID_ARGUMENT;
    // The options are copied, but given_levels still points at the caller's array, which has to
    // stay in place until the call returns.
    pelmor_options given;
    if (!ReadOptions(options, &given)) return PELMOR_ERROR_INVALID_ARGUMENT;
    return Guarded([&] { return Compress(*image, given, texture); });
}

PELMOR_API pelmor_status pelmor_compress_vqt(const pelmor_image* image,
                                             const pelmor_options* options, void** bytes,
                                             size_t* size) {
    if (bytes) *bytes = nullptr;
    if (size) *size = 0;
    if (!bytes || !size) return PELMOR_ERROR_INVALID_ARGUMENT;
    pelmor_options given;
    if (!ReadOptions(options, &given)) return PELMOR_ERROR_INVALID_ARGUMENT;
    // The texture is thrown away once its bytes are copied, so working out figures would be
    // wasted.
    given.figures = 0;
    pelmor_texture* pTexture = nullptr;
    // A null image is refused in there, and the outputs are then still null and 0.
    const pelmor_status nStatus = pelmor_compress(image, &given, &pTexture);
    if (nStatus != PELMOR_OK) return nStatus;
    // A vector cannot give its buffer away, so the caller gets a block of its own, to be returned
    // with pelmor_free. This part runs outside Guarded and uses LibAllocate, which reports failure
    // by null.
    void* p = LibAllocate(pTexture->vqt.size());
    if (!p) {
        pelmor_texture_free(pTexture);
        return PELMOR_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(p, pTexture->vqt.data(), pTexture->vqt.size());
    *bytes = p;
    *size = pTexture->vqt.size();
    pelmor_texture_free(pTexture);
    return PELMOR_OK;
}

PELMOR_API pelmor_status pelmor_texture_from_vqt(const void* data, size_t size,
                                                 pelmor_texture** texture) {
    if (texture) *texture = nullptr;
    if ((!data && size) || !texture) return PELMOR_ERROR_INVALID_ARGUMENT;
    return Guarded([&] {
        // Only the header is read until the layout has been accepted; the size tells how much
        // really lies behind it.
        const VQTLAYOUT layout = DescribeTextureFile(HeaderOf(data, size), size);
        if (layout.nStatus == READ_VQT_TOO_LARGE) return PELMOR_ERROR_TOO_LARGE;
        if (layout.nStatus != READ_OK) return PELMOR_ERROR_NOT_A_TEXTURE;
        pelmor_texture* pTexture = LibNew<pelmor_texture>();
        try {
            // What the reader reads, as the writer would write it again: the
            // flags of what was read, the reserved word cleared.
            const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
            // Bytes past what the reader reads are left out, so vqt_size can be smaller than size.
            pTexture->vqt.assign(p, p + layout.nReadBytes);
            VQTHEADER header = layout.header;
            header.flags = TextureFileFlags(layout.bChainRead, layout.nLevels);
            header.reserved = 0;
            // Written over the copied header before IndexTexture runs, so file_flags shows the new
            // flags and not those in data.
            std::memcpy(pTexture->vqt.data(), &header, sizeof header);
            // The transparent and figures flags are not set on this way. Such a texture decodes
            // with alpha 255 throughout and answers that it keeps no figures.
            IndexTexture(*pTexture, layout.nLevels, layout.bChainRead);
        } catch (...) {
            LibDelete(pTexture);
            throw;
        }
        *texture = pTexture;
        return PELMOR_OK;
    });
}

PELMOR_API pelmor_status pelmor_texture_describe(const pelmor_texture* texture,
                                                 pelmor_texture_desc* desc) {
    if (!texture || !desc) return PELMOR_ERROR_INVALID_ARGUMENT;
    *desc = texture->desc;
    return PELMOR_OK;
}

// Points at 256 * 4 words inside the texture, good until pelmor_texture_free.
PELMOR_API const uint16_t* pelmor_texture_codebook(const pelmor_texture* texture) {
    return texture ? texture->codebook : nullptr;
}

PELMOR_API pelmor_status pelmor_texture_level(const pelmor_texture* texture, uint32_t level,
                                              pelmor_level* out) {
    if (!texture || !out) return PELMOR_ERROR_INVALID_ARGUMENT;
    if (level >= texture->levels.size()) return PELMOR_ERROR_NO_LEVEL;
    const pelmor_texture::LEVEL& l = texture->levels[level];
    out->width = l.nWidth;
    out->height = l.nHeight;
    // The indices are not copied: they lie in the texture's own .vqt bytes and end with it.
    out->indices = texture->vqt.data() + l.nAt;
    return PELMOR_OK;
}

PELMOR_API pelmor_status pelmor_texture_figures(const pelmor_texture* texture, uint32_t level,
                                                pelmor_figures* figures) {
    if (!texture || !figures) return PELMOR_ERROR_INVALID_ARGUMENT;
    // A level that does not exist is reported first, even when the texture has no figures.
    if (level >= texture->levels.size()) return PELMOR_ERROR_NO_LEVEL;
    if (!(texture->desc.flags & PELMOR_TEXTURE_FIGURES)) return PELMOR_ERROR_NO_FIGURES;
    *figures = texture->figures[level];
    return PELMOR_OK;
}

PELMOR_API const void* pelmor_texture_vqt(const pelmor_texture* texture, size_t* size) {
    // Without a texture the size is set to 0, to match the null returned.
    if (size) *size = texture ? texture->vqt.size() : 0;
    return texture ? texture->vqt.data() : nullptr;
}

PELMOR_API pelmor_status pelmor_texture_decode(const pelmor_texture* texture, uint32_t level,
                                               pelmor_format format, void* pixels, ptrdiff_t stride,
                                               int bottom_up) {
    if (!texture || !pixels || !IsBetween(format, PELMOR_FORMAT_RGBA8, PELMOR_FORMAT_RGB565))
        return PELMOR_ERROR_INVALID_ARGUMENT;
    if (level >= texture->levels.size()) return PELMOR_ERROR_NO_LEVEL;
    const pelmor_texture::LEVEL& l = texture->levels[level];
    const std::size_t nOut = PixelBytes(format);
    // A stride shorter than a row is refused whichever its sign, as rows would write over each
    // other.
    if (stride != 0 && std::size_t(stride < 0 ? -stride : stride) < l.nWidth * nOut)
        return PELMOR_ERROR_INVALID_ARGUMENT;
    const bool bTransparent = (texture->desc.flags & PELMOR_TEXTURE_TRANSPARENT) != 0;
    const std::uint8_t* pMap = texture->vqt.data() + l.nAt;
    for (std::uint32_t y = 0; y < l.nHeight; ++y) {
        // Block rows top-down; texels 0 and 1 the block's upper row.
        const std::uint8_t* pBlocks = pMap + std::size_t(y / 2) * (l.nWidth / 2);
        // Each index stands for a block of 2 by 2 pixels. At width 8, pixel x 5, y 3 has its index
        // at byte 1 * 4 + 2 = 6 of the map and is texel 2 + 1 = 3 of that codeword. For a level of
        // 1 by 1 this comes to byte 0 and texel 0.
        const std::uint32_t nTexelRow = (y % 2) * 2;
        std::uint8_t* pTo = OutputRow(pixels, l.nWidth, l.nHeight, format, stride, bottom_up, y);
        for (std::uint32_t x = 0; x < l.nWidth; ++x, pTo += nOut) {
            const std::uint8_t nIndex = pBlocks[x / 2];
            // In a transparent texture the whole of codeword 0 is see-through. Only RGBA8 can show
            // it; the other formats get just the colour.
            const std::uint8_t nAlpha = bTransparent && nIndex == 0 ? 0 : 255;
            PutPixel(pTo, format, texture->codebook[4 * nIndex + nTexelRow + x % 2], nAlpha);
        }
    }
    return PELMOR_OK;
}

PELMOR_API void pelmor_texture_free(pelmor_texture* texture) {
    LibDelete(texture);
}

PELMOR_API pelmor_status pelmor_describe_vqt(const void* data, size_t size, pelmor_vqt_info* info) {
    if (!info || (!data && size)) return PELMOR_ERROR_INVALID_ARGUMENT;
    // Cleared first and filled before the status is judged, so the caller can look at a header
    // even when the file is refused. The count of codewords then stays 0.
    std::memset(info, 0, sizeof *info);
    const VQTLAYOUT layout = DescribeTextureFile(HeaderOf(data, size), size);
    std::memcpy(info->magic, layout.header.magic, sizeof info->magic);
    info->width = layout.header.width;
    info->height = layout.header.height;
    info->file_flags = layout.header.flags;
    info->levels = std::uint32_t(layout.nLevels);
    info->chain_levels = std::uint32_t(layout.nChainLevels);
    info->maps_in_file = std::uint32_t(layout.nMapsInFile);
    info->bytes = layout.nFileBytes;
    info->extra_bytes = layout.nUnreadBytes;
    // Maps are read only after both tests, when the layout has vouched for nReadBytes.
    if (layout.nStatus == READ_VQT_TOO_LARGE) return PELMOR_ERROR_TOO_LARGE;
    if (layout.nStatus != READ_OK) return PELMOR_ERROR_NOT_A_TEXTURE;
    std::bitset<256> used;
    const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
    // Starting at the first map leaves the header and codebook out of the count. All levels share
    // one set: index bytes 0, 3, 3, 7 count as 3 codewords used.
    for (std::uint64_t i = VQT_FIRST_MAP_AT; i < layout.nReadBytes; ++i) used.set(p[i]);
    info->codewords_used = std::uint32_t(used.count());
    return PELMOR_OK;
}

}  // extern "C"
