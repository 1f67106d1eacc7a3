// Pictures into the library: from the caller's pixels into the document the
// readers would make of them, and from files through the readers
// themselves; out again as a view or as 8-bit pixels.
#include "files/pictures.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "document/pelmordoc.h"
#include "document/picturedib.h"
#include "files/picture.h"
#include "files/readstatus.h"
#include "lib/internal.h"
#include "platform/core/heap.h"
#include "vq/pixelformat.h"

namespace {

// Takes a row counted from the bottom, as documents keep them, and finds it in the caller's order.
// In a top-down image of height 4, row 0 from the bottom is the caller's row 3; in a bottom-up one
// it is row 0.
const std::uint8_t* SourceRow(const pelmor_image& image, std::uint32_t nBottomUpRow) {
    const std::ptrdiff_t nStride =
        image.stride ? image.stride : std::ptrdiff_t(image.width * PixelBytes(image.format));
    const std::uint32_t nRow = image.bottom_up ? nBottomUpRow : image.height - 1 - nBottomUpRow;
    // The signed product lets a negative stride lead back from pixels, which is the start of the
    // caller's row 0 whichever way the stride runs.
    return static_cast<const std::uint8_t*>(image.pixels) + std::ptrdiff_t(nRow) * nStride;
}

// A document of one of the engine's own forms, its rows copied as they are.
pelmor_status CopyDocumentForm(const pelmor_image& image, CPelmorDoc& doc) {
    // MakeSourceDocument has refused unnamed formats and keeps RGBA8 and RGB8 for itself, so what
    // is neither BGRX8 nor RGB1555 here is RGB565.
    const int nFormat = image.format == PELMOR_FORMAT_BGRX8     ? PF_RGB888
                        : image.format == PELMOR_FORMAT_RGB1555 ? PF_RGB1555
                                                                : PF_RGB565;
    // Rows lie one after another without padding, and TakePicture counts on the same when it
    // copies a document's pixels by width times height.
    const std::size_t nRowBytes = image.width * PixelBytes(image.format);
    // The bits come from the engine's process heap and not from LibAllocate, since they go into a
    // document. No return lies between here and the assignment to m_pBits, so the block is not
    // dropped on the way.
    BYTE* pBits =
        static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, nRowBytes * std::size_t(image.height)));
    if (!pBits) return PELMOR_ERROR_OUT_OF_MEMORY;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        BYTE* pTo = pBits + y * nRowBytes;
        // Only nRowBytes are taken from each row, so padding under a wider stride stays behind.
        std::memcpy(pTo, SourceRow(image, y), nRowBytes);
        // The fourth byte of a 24-bit document is the filler the readers put there.
        if (nFormat == PF_RGB888) {
            for (std::uint32_t x = 0; x < image.width; ++x)
                pTo[4 * x + 3] = CBgraPicture::OPAQUE_FILLER;
        }
    }
    doc.m_nDocKind = DOC_BITMAP;
    doc.m_nPixelFormat = nFormat;
    SetPictureDib(doc.m_dib, nFormat, image.width, image.height);
    doc.m_pBits = pBits;
    return PELMOR_OK;
}

// Turns a reader's result into a status. A result without a case of its own counts as a damaged
// file.
pelmor_status StatusOfRead(const READRESULT& result, bool bAnySides) {
    switch (result.nStatus) {
        case READ_OK:
            return PELMOR_OK;
        case READ_NOT_OPENED:
        case READ_NO_SIZE:
            return PELMOR_ERROR_CANNOT_OPEN;
        case READ_NO_MEMORY:
        case READ_VQT_NO_PICTURE:
            return PELMOR_ERROR_OUT_OF_MEMORY;
        case READ_SIDES:
            // Once a resize is asked for, any sides within the readers' limit will do, so refused
            // sides mean too large. A negative height is the exception and keeps the sides status,
            // as does a read without a resize.
            return bAnySides && result.nHeight >= 0 ? PELMOR_ERROR_TOO_LARGE : PELMOR_ERROR_SIDES;
        case READ_UNKNOWN_NAME:
            return PELMOR_ERROR_UNKNOWN_KIND;
        case READ_CANCELLED:  // nothing here asks
            return PELMOR_ERROR_INTERNAL;
        default:
            return PELMOR_ERROR_DAMAGED;
    }
}

// ReadPicture has turned away FILETYPE_VQT and FILETYPE_NONE before a picture is made, so pictures
// do not get their kinds from those.
pelmor_file_kind KindOfType(FILETYPE nType) {
    switch (nType) {
        case FILETYPE_BMP:
            return PELMOR_KIND_BMP;
        case FILETYPE_PNG:
            return PELMOR_KIND_PNG;
        case FILETYPE_JPEG:
            return PELMOR_KIND_JPEG;
        case FILETYPE_WEBP:
            return PELMOR_KIND_WEBP;
        case FILETYPE_GIF:
            return PELMOR_KIND_GIF;
        case FILETYPE_TGA:
            return PELMOR_KIND_TGA;
        case FILETYPE_VQT:
            return PELMOR_KIND_VQT;
        default:
            return PELMOR_KIND_UNKNOWN;
    }
}

READCHOICES ChoicesOf(const pelmor_options& options) {
    // With the automatic 16-bit form neither test below holds, and nForm16 stays as READCHOICES
    // sets it.
    READCHOICES choices;
    if (options.form16 == PELMOR_FORM16_RGB565) choices.nForm16 = BITMAPFORM_565;
    if (options.form16 == PELMOR_FORM16_RGB1555) choices.nForm16 = BITMAPFORM_1555;
    // This only loosens the check of the sides. ReadPicture does no resize; Compress does it when
    // the picture is handed over.
    choices.bAnySides = options.resize != PELMOR_RESIZE_NONE;
    return choices;
}

// The picture object of a document a reader filled.
pelmor_status TakePicture(const CPelmorDoc& doc, FILETYPE nType, std::size_t nSoftAlpha,
                          pelmor_picture** ppPicture) {
    // A read that reported success must have left a bitmap with pixels; anything else is an
    // internal error, caught before the pointer is used.
    if (doc.GetDocKind() != DOC_BITMAP || !doc.GetBits()) return PELMOR_ERROR_INTERNAL;
    pelmor_picture* pPicture = LibNew<pelmor_picture>();
    try {
        pPicture->desc.width = std::uint32_t(doc.GetWidth());
        pPicture->desc.height = std::uint32_t(doc.GetHeight());
        pPicture->desc.format = FormatOfPixelFormat(doc.m_nPixelFormat);
        pPicture->desc.kind = KindOfType(nType);
        pPicture->desc.soft_alpha = nSoftAlpha;
        // The width is widened first so that the whole product is of type size_t. A 256 by 256
        // picture of 2 bytes a pixel gives 131072.
        const std::size_t nBytes = std::size_t(pPicture->desc.width) * pPicture->desc.height *
                                   PixelBytes(pPicture->desc.format);
        // The pixels are copied into the caller's memory, so the picture does not depend on the
        // document, which ends with ReadPicture.
        pPicture->pixels.assign(doc.GetBits(), doc.GetBits() + nBytes);
    } catch (...) {
        // The assignment can run out of memory. The half-made picture is freed, and the exception
        // goes on to Guarded, which makes the status; *ppPicture is not touched.
        LibDelete(pPicture);
        throw;
    }
    *ppPicture = pPicture;
    return PELMOR_OK;
}

// The picture in the file open as hFile, of nType.
pelmor_status ReadPicture(HANDLE hFile, FILETYPE nType, const pelmor_options* pOptions,
                          pelmor_picture** ppPicture) {
    // The kind is judged before the options, so a texture file given with bad options is reported
    // as not a picture.
    if (nType == FILETYPE_VQT) return PELMOR_ERROR_NOT_A_PICTURE;
    if (nType == FILETYPE_NONE) return PELMOR_ERROR_UNKNOWN_KIND;
    pelmor_options options;
    if (!ReadOptions(pOptions, &options)) return PELMOR_ERROR_INVALID_ARGUMENT;
    const READCHOICES choices = ChoicesOf(options);
    CPelmorDoc doc;
    const READRESULT result = ReadPictureFile(doc, hFile, nType, choices);
    // The same bAnySides that loosened the reader's check decides how refused sides are reported.
    if (!result.Ok()) return StatusOfRead(result, choices.bAnySides);
    return TakePicture(doc, nType, result.nSoftAlpha, ppPicture);
}

// Closes a descriptor on every way out.
struct CLOSER {
    // Negative when nothing was opened, and then there is nothing to close.
    int fd;
    ~CLOSER() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Checks the image, then takes one of two ways: the engine's own forms are copied row by row, and
// 8-bit RGB or RGBA goes through CBgraPicture. The soft alpha count stays 0 except for RGBA8.
pelmor_status MakeSourceDocument(const pelmor_image& image, bool bAnySides, CPelmorDoc& doc,
                                 std::size_t* pnSoftAlpha) {
    *pnSoftAlpha = 0;
    // The format may be any integer, so it is checked through IsBetween before the comparisons
    // below read it as the enum.
    if (!IsBetween(image.format, PELMOR_FORMAT_RGBA8, PELMOR_FORMAT_BGRX8))
        return PELMOR_ERROR_INVALID_ARGUMENT;
    const std::size_t nPixelBytes = PixelBytes(image.format);
    if (!image.pixels || nPixelBytes == 0) return PELMOR_ERROR_INVALID_ARGUMENT;
    // Sides are limited before they are multiplied into row and buffer sizes.
    if (!AreReadableSides(image.width, image.height, bAnySides))
        return bAnySides ? PELMOR_ERROR_TOO_LARGE : PELMOR_ERROR_SIDES;
    const std::size_t nRowBytes = image.width * nPixelBytes;
    // The length of the stride counts, not its sign. For 100 pixels of RGB8 a row is 300 bytes:
    // strides of 300 and -304 pass, 296 is refused because rows would overlap.
    if (image.stride != 0 &&
        std::size_t(image.stride < 0 ? -image.stride : image.stride) < nRowBytes)
        return PELMOR_ERROR_INVALID_ARGUMENT;
    if (image.format != PELMOR_FORMAT_RGBA8 && image.format != PELMOR_FORMAT_RGB8)
        return CopyDocumentForm(image, doc);

    // 8-bit pixels become the document every reader makes of them.
    CBgraPicture picture;
    if (!picture.Allocate(image.width, image.height)) return PELMOR_ERROR_OUT_OF_MEMORY;
    const bool bAlpha = image.format == PELMOR_FORMAT_RGBA8;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* pFrom = SourceRow(image, y);
        BYTE* pTo = picture.Row(y);
        for (std::uint32_t x = 0; x < image.width; ++x, pFrom += nPixelBytes, pTo += 4) {
            // Red and blue change places: the RGBA bytes 10, 20, 30, 40 are stored as 30, 20, 10,
            // 40.
            pTo[0] = pFrom[2];
            pTo[1] = pFrom[1];
            pTo[2] = pFrom[0];
            pTo[3] = bAlpha ? pFrom[3] : CBgraPicture::OPAQUE_FILLER;
        }
    }
    // Only RGBA8 brings alpha of its own. For RGB8 every fourth byte is the filler, so there is no
    // soft alpha to count.
    if (bAlpha) {
        *pnSoftAlpha = picture.GiveTo(doc);
    } else {
        picture.GiveOpaqueTo(doc);
    }
    return PELMOR_OK;
}

extern "C" {

PELMOR_API pelmor_status pelmor_read_file(const char* path, const pelmor_options* options,
                                          pelmor_picture** picture) {
    // Cleared before the checks, so that after a failure the caller holds null and not a stale
    // pointer.
    if (picture) *picture = nullptr;
    if (!path || !picture) return PELMOR_ERROR_INVALID_ARGUMENT;
    return Guarded([&] {
        // Opening comes before the kind is looked at, so a missing file gives the cannot-open
        // status whatever its name. The closer lives inside the guarded function and also runs
        // when a reader throws.
        CLOSER file{OpenFileForRead(path)};
        if (file.fd == INVALID_HANDLE_VALUE) return PELMOR_ERROR_CANNOT_OPEN;
        return ReadPicture(file.fd, PictureTypeOfFile(path), options, picture);
    });
}

PELMOR_API pelmor_status pelmor_read_memory(const void* data, size_t size,
                                            const pelmor_options* options,
                                            pelmor_picture** picture) {
    if (picture) *picture = nullptr;
    // Null data is allowed with size 0; the bytes then decide the kind like any others.
    if ((!data && size) || !picture) return PELMOR_ERROR_INVALID_ARGUMENT;
    return Guarded([&] {
        const FILEKIND nKind = FileKindOfBytes(static_cast<const BYTE*>(data), size);
        const FILETYPE nType = FileTypeOfKind(nKind);
        // ReadPicture tests these two again, but testing here spares copying the bytes into a file
        // first.
        if (nType == FILETYPE_NONE) return PELMOR_ERROR_UNKNOWN_KIND;
        if (nType == FILETYPE_VQT) return PELMOR_ERROR_NOT_A_PICTURE;
        // The readers take a file: the bytes are one, in memory.
        if (size >= INVALID_FILE_SIZE) return PELMOR_ERROR_TOO_LARGE;
        // The file has no name on disk and goes away once its descriptor is closed. MFD_CLOEXEC
        // keeps it from programs the process starts meanwhile.
        CLOSER file{::memfd_create("pelmor-picture", MFD_CLOEXEC)};
        if (file.fd < 0) return PELMOR_ERROR_OUT_OF_MEMORY;
        // Writing leaves the position at the end, so it goes back to 0 for the reader to find the
        // first byte.
        if (!WriteFile(file.fd, data, DWORD(size), nullptr) || !SeekFile(file.fd, 0))
            return PELMOR_ERROR_OUT_OF_MEMORY;
        return ReadPicture(file.fd, nType, options, picture);
    });
}

PELMOR_API pelmor_status pelmor_picture_describe(const pelmor_picture* picture,
                                                 pelmor_picture_desc* desc) {
    if (!picture || !desc) return PELMOR_ERROR_INVALID_ARGUMENT;
    *desc = picture->desc;
    return PELMOR_OK;
}

// Gives a view and copies nothing: pixels points into the picture and ends with
// pelmor_picture_free. The view can be passed to pelmor_compress as it is.
PELMOR_API pelmor_status pelmor_picture_image(const pelmor_picture* picture, pelmor_image* image) {
    if (!picture || !image) return PELMOR_ERROR_INVALID_ARGUMENT;
    image->width = picture->desc.width;
    image->height = picture->desc.height;
    image->format = picture->desc.format;
    image->pixels = picture->pixels.data();
    // Packed and bottom-up is how TakePicture stored the rows, and SourceRow reads these two
    // fields to find them.
    image->stride = 0;
    image->bottom_up = 1;
    return PELMOR_OK;
}

PELMOR_API pelmor_status pelmor_picture_pixels(const pelmor_picture* picture, pelmor_format format,
                                               void* pixels, ptrdiff_t stride, int bottom_up) {
    // Only the two 8-bit formats are written here, so nOut is 4 or 3.
    if (!picture || !pixels || !IsBetween(format, PELMOR_FORMAT_RGBA8, PELMOR_FORMAT_RGB8))
        return PELMOR_ERROR_INVALID_ARGUMENT;
    const std::uint32_t nWidth = picture->desc.width, nHeight = picture->desc.height;
    const std::size_t nOut = PixelBytes(format);
    if (stride != 0 && std::size_t(stride < 0 ? -stride : stride) < nWidth * nOut)
        return PELMOR_ERROR_INVALID_ARGUMENT;
    // FormatOfPixelFormat set this, so it is BGRX8, RGB1555 or RGB565, and the inner loop needs no
    // other case.
    const pelmor_format nForm = picture->desc.format;
    const std::size_t nIn = PixelBytes(nForm);
    for (std::uint32_t y = 0; y < nHeight; ++y) {
        // The picture's rows are bottom-up.
        const BYTE* pFrom = picture->pixels.data() + std::size_t(nHeight - 1 - y) * nWidth * nIn;
        std::uint8_t* pTo = OutputRow(pixels, nWidth, nHeight, format, stride, bottom_up, y);
        for (std::uint32_t x = 0; x < nWidth; ++x, pFrom += nIn, pTo += nOut) {
            RGB8 c;
            std::uint8_t nAlpha = 255;
            if (nForm == PELMOR_FORMAT_BGRX8) {
                // The fourth byte is filler and is not read; alpha stays 255.
                c = {pFrom[2], pFrom[1], pFrom[0]};
            } else {
                // The 16-bit pixel is stored low byte first: bytes 0x1F, 0x80 make 0x801F.
                const UINT nWord = UINT(pFrom[0] | pFrom[1] << 8);
                c = nForm == PELMOR_FORMAT_RGB565 ? Rgb565ToRgb8(nWord) : Rgb1555ToRgb8(nWord);
                // The top bit of RGB1555 says whether the pixel is seen: 0x7C00 gets alpha 0 and
                // 0xFC00 gets 255, with the colour bits the same in both.
                if (nForm == PELMOR_FORMAT_RGB1555 && !(nWord & 0x8000)) nAlpha = 0;
            }
            pTo[0] = c.r;
            pTo[1] = c.g;
            pTo[2] = c.b;
            // With RGB8 there is no fourth byte, and writing one would run past the end of the
            // row.
            if (nOut == 4) pTo[3] = nAlpha;
        }
    }
    return PELMOR_OK;
}

// Null is accepted. The pixels go back to the allocator first, then the object itself.
PELMOR_API void pelmor_picture_free(pelmor_picture* picture) {
    LibDelete(picture);
}

}  // extern "C"
