// The JPEG reader, on libjpeg-turbo's TurboJPEG interface: baseline and
// progressive, colour and grey, any subsampling, decoded straight into the
// picture's block bottom-up. A file cut short or with corrupt data (which
// libjpeg would only warn about, filling the rest) is refused; so are CMYK
// pictures, which hold no colours a texture can show without a colour
// profile. The orientation an Exif block may give is not followed.
#include <turbojpeg.h>

#include "files/picture.h"
#include "files/pictures.h"

namespace {

struct TJFREE {
    void operator()(void* h) const { tjDestroy(h); }
};

}  // namespace

READRESULT DecodeJpegPicture(CPelmorDoc& doc, const BYTE* pFile, DWORD dwFileSize,
                             const READCHOICES& choices) {
    READRESULT result;
    std::unique_ptr<void, TJFREE> pDecoder(tjInitDecompress());
    if (!pDecoder) return PictureDamaged(FILEKIND_JPEG, tjGetErrorStr2(nullptr));
    tjhandle h = pDecoder.get();

    int nWidth = 0, nHeight = 0, nSubsampling = 0, nColourSpace = 0;
    if (tjDecompressHeader3(h, pFile, dwFileSize, &nWidth, &nHeight, &nSubsampling,
                            &nColourSpace) != 0)
        return PictureDamaged(FILEKIND_JPEG, tjGetErrorStr2(h));
    // Headers that end before the frame's give no sides at all.
    if (nWidth < 1 || nHeight < 1) return PictureDamaged(FILEKIND_JPEG, "it has no frame header");
    result = CheckPictureSides(nWidth, nHeight, choices);
    if (!result.Ok()) return result;
    if (nColourSpace == TJCS_CMYK || nColourSpace == TJCS_YCCK)
        return PictureDamaged(FILEKIND_JPEG,
                              "it is a CMYK picture; only RGB and grey ones are read");

    CBgraPicture picture;
    if (!picture.Allocate(UINT(nWidth), UINT(nHeight))) {
        result.nStatus = READ_NO_MEMORY;
        return result;
    }
    // The limit on scans keeps a progressive file of thousands of empty
    // scans from taking minutes; a warning is an error.
    if (tjDecompress2(h, pFile, dwFileSize, picture.Bits(), nWidth, 0, nHeight, TJPF_BGRA,
                      TJFLAG_BOTTOMUP | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
        return PictureDamaged(FILEKIND_JPEG, tjGetErrorStr2(h));
    result.nSoftAlpha = picture.GiveTo(doc);
    return result;
}
