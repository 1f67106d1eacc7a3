// The WebP reader, on libwebp: lossy and lossless, with or without alpha,
// decoded straight into the picture's block bottom-up; of an animation,
// the first frame as it shows on the canvas (libwebpdemux).
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "files/picture.h"
#include "files/pictures.h"

namespace {

// Asked only once a status is known not to be VP8_STATUS_OK, which would fall to the default text.
const char* StatusText(VP8StatusCode nStatus) {
    switch (nStatus) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "not enough memory to decode it";
        case VP8_STATUS_INVALID_PARAM:
        case VP8_STATUS_BITSTREAM_ERROR:
            return "its data is damaged";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "it uses a feature the decoder does not have";
        case VP8_STATUS_NOT_ENOUGH_DATA:
        case VP8_STATUS_SUSPENDED:
            return "it is cut short";
        default:
            return "it could not be decoded";
    }
}

READRESULT Damaged(const char* pszDetail) {
    return PictureDamaged(FILEKIND_WEBP, pszDetail);
}

// Lets unique_ptr release the decoder on every way out of DecodeFirstFrame.
struct ANIMFREE {
    void operator()(WebPAnimDecoder* p) const { WebPAnimDecoderDelete(p); }
};

// The first frame of an animation, composed on its canvas.
bool DecodeFirstFrame(const BYTE* pFile, std::size_t nBytes, CBgraPicture& picture,
                      READRESULT* pResult) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        *pResult = Damaged("it could not be decoded");
        return false;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data = {pFile, nBytes};
    // The decoder keeps pointing at the file's bytes rather than copying them, so pFile must
    // outlive it.
    std::unique_ptr<WebPAnimDecoder, ANIMFREE> pDecoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    uint8_t* pFrame = nullptr;
    int nTimestamp = 0;
    // The order matters: info is filled before its sides are compared, and they must equal the
    // picture's because the copy below is sized by the picture, not by the canvas.
    if (!pDecoder || !WebPAnimDecoderGetInfo(pDecoder.get(), &info) ||
        info.canvas_width != picture.Width() || info.canvas_height != picture.Height() ||
        !WebPAnimDecoderGetNext(pDecoder.get(), &pFrame, &nTimestamp)) {
        *pResult = Damaged("its animation is damaged");
        return false;
    }
    // pFrame is the decoder's own memory and goes with it on return, hence the copy. The canvas
    // has no padding between rows: 100 x 50 pixels are 20000 bytes.
    std::memcpy(picture.Bits(), pFrame, std::size_t(picture.Width()) * picture.Height() * 4);
    TopDownRgbaToBgra(picture);
    return true;
}

}  // namespace

// Checks the sides before allocating, fills the picture by one of two ways, and hands it to the
// document last, so a failed decode returns before GiveTo.
READRESULT DecodeWebpPicture(CPelmorDoc& doc, const BYTE* pFile, DWORD dwFileSize,
                             const READCHOICES& choices) {
    READRESULT result;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Damaged("it could not be decoded");
    // A canvas's sides, for an animation.
    VP8StatusCode nStatus = WebPGetFeatures(pFile, dwFileSize, &config.input);
    if (nStatus != VP8_STATUS_OK) return Damaged(StatusText(nStatus));
    result = CheckPictureSides(config.input.width, config.input.height, choices);
    if (!result.Ok()) return result;

    CBgraPicture picture;
    const UINT nWidth = UINT(config.input.width), nHeight = UINT(config.input.height);
    if (!picture.Allocate(nWidth, nHeight)) {
        result.nStatus = READ_NO_MEMORY;
        return result;
    }
    // WebPDecode does not take animations, so these go through the demuxer's decoder, which sets
    // result itself when it fails.
    if (config.input.has_animation) {
        if (!DecodeFirstFrame(pFile, dwFileSize, picture, &result)) return result;
    } else {
        // Flipping while decoding gives the bottom-up rows that the animation branch gets from a
        // separate pass.
        config.options.flip = 1;
        config.output.colorspace = MODE_BGRA;
        // libwebp writes into the picture's block and allocates no output of its own; stride and
        // size tell it the bounds. For 100 x 50 pixels they are 400 and 20000.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = picture.Bits();
        config.output.u.RGBA.stride = int(nWidth * 4);
        config.output.u.RGBA.size = std::size_t(nWidth) * nHeight * 4;
        nStatus = WebPDecode(pFile, dwFileSize, &config);
        // Called before the status is looked at, so that success and failure both pass through it;
        // external memory is not freed by it, and the picture keeps its block.
        WebPFreeDecBuffer(&config.output);
        if (nStatus != VP8_STATUS_OK) return Damaged(StatusText(nStatus));
    }
    result.nSoftAlpha = picture.GiveTo(doc);
    return result;
}
