// Fuzz target of the C library, through pelmor.h alone: the first byte
// picks the options, the rest is a file. It is described and read as a
// texture file, and read as a picture from memory; a small picture that
// reads is compressed, and every texture is decoded level by level and
// read back from its own .vqt bytes, which must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pelmor.h"

namespace {

// Decodes every level and reads the texture back from its bytes.
void CheckTexture(const pelmor_texture* pTexture) {
    pelmor_texture_desc desc;
    if (pelmor_texture_describe(pTexture, &desc) != PELMOR_OK) std::abort();
    for (uint32_t k = 0; k < desc.levels; ++k) {
        pelmor_level level;
        if (pelmor_texture_level(pTexture, k, &level) != PELMOR_OK) std::abort();
        std::vector<std::uint8_t> pixels(std::size_t(level.width) * level.height * 4);
        if (pelmor_texture_decode(pTexture, k, PELMOR_FORMAT_RGBA8, pixels.data(), 0, k & 1) !=
            PELMOR_OK)
            std::abort();
    }
    size_t nSize = 0;
    const void* pBytes = pelmor_texture_vqt(pTexture, &nSize);
    pelmor_texture* pAgain = nullptr;
    if (pelmor_texture_from_vqt(pBytes, nSize, &pAgain) != PELMOR_OK) std::abort();
    size_t nAgain = 0;
    const void* pAgainBytes = pelmor_texture_vqt(pAgain, &nAgain);
    if (nAgain != nSize || std::memcmp(pAgainBytes, pBytes, nSize) != 0) std::abort();
    pelmor_vqt_info info;
    if (pelmor_describe_vqt(pBytes, nSize, &info) != PELMOR_OK || info.levels != desc.levels ||
        info.extra_bytes != 0)
        std::abort();
    pelmor_texture_free(pAgain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize == 0) return 0;
    const std::uint8_t nChoice = pData[0];
    ++pData;
    --nSize;

    pelmor_vqt_info info;
    (void)pelmor_describe_vqt(pData, nSize, &info);
    pelmor_texture* pTexture = nullptr;
    if (pelmor_texture_from_vqt(pData, nSize, &pTexture) == PELMOR_OK) {
        if (std::uint64_t(info.width) * info.height <= 256 * 256) CheckTexture(pTexture);
        pelmor_texture_free(pTexture);
    }

    pelmor_options options;
    pelmor_options_init(&options);
    options.form16 = pelmor_form16(nChoice % 3);
    options.mipmap = (nChoice >> 2) & 1;
    options.resize = (nChoice >> 3) & 1 ? PELMOR_RESIZE_NEAREST : PELMOR_RESIZE_NONE;
    options.mip_filter = pelmor_mip_filter((nChoice >> 4) & 3);
    options.level_weight = (nChoice >> 6) & 1 ? -1 : 0;
    options.exact_levels = nChoice >> 7;
    options.threads = 1;
    pelmor_picture* pPicture = nullptr;
    if (pelmor_read_memory(pData, nSize, &options, &pPicture) != PELMOR_OK) return 0;
    pelmor_picture_desc desc;
    pelmor_image image;
    if (pelmor_picture_describe(pPicture, &desc) != PELMOR_OK ||
        pelmor_picture_image(pPicture, &image) != PELMOR_OK)
        std::abort();
    // Small pictures only, so that each input stays quick.
    if (std::uint64_t(desc.width) * desc.height <= 64 * 64) {
        std::vector<std::uint8_t> pixels(std::size_t(desc.width) * desc.height * 3);
        if (pelmor_picture_pixels(pPicture, PELMOR_FORMAT_RGB8, pixels.data(), 0, 0) != PELMOR_OK)
            std::abort();
        const pelmor_status nStatus = pelmor_compress(&image, &options, &pTexture);
        if (nStatus == PELMOR_OK) {
            CheckTexture(pTexture);
            pelmor_texture_free(pTexture);
        } else if (nStatus != PELMOR_ERROR_TOO_SMALL && nStatus != PELMOR_ERROR_OUT_OF_MEMORY &&
                   nStatus != PELMOR_ERROR_EXACT_LEVELS) {
            std::abort();
        }
    }
    pelmor_picture_free(pPicture);
    return 0;
}
