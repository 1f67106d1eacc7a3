// The application's words for what the readers found, each text in one
// place, and the kinds a file's first bytes show.
#include "files/readstatus.h"

#include <cstring>

#include "compress/resample.h"
#include "document/globals.h"
#include "platform/core/file.h"

namespace {

// The name of a BMP compression method, as its writers know it.
CString CompressionName(unsigned nMethod) {
    switch (nMethod) {
        case 1:
            return "RLE8";
        case 2:
            return "RLE4";
        case 3:
            return "bit fields";
        case 6:
            return "alpha bit fields";
        case 4:
            return "JPEG";
        case 5:
            return "PNG";
        default: {
            CString strName;
            strName.Format("method %u", nMethod);
            return strName;
        }
    }
}

// The depths a method the reader knows belongs to; null for the others.
const char* MethodDepths(unsigned nMethod) {
    switch (nMethod) {
        case 1:
            return "8-bit";
        case 2:
            return "4-bit";
        case 3:
        case 6:
            return "16-bit and 32-bit";
        default:
            return nullptr;
    }
}

}  // namespace

bool AreReadableSides(long long nWidth, long long nHeight) {
    if (g_bAnySides) return IsResizableSize(nWidth, nHeight);
    return IsTextureSide(nWidth) && IsTextureSide(nHeight);
}

CString SoftAlphaWarning(std::size_t nSoftAlpha) {
    CString s;
    s.Format("alpha cut at 128 in %zu pixels that were partly transparent", nSoftAlpha);
    return s;
}

CString ReadStatusMessage(const READRESULT& result, const char* pszName) {
    CString s;
    switch (result.nStatus) {
        case READ_OK:
        case READ_CANCELLED:
        case READ_UNKNOWN_NAME:
            break;
        case READ_NOT_OPENED:
            s.Format("Error in opening %s", pszName);
            break;
        case READ_NO_SIZE:
            s.Format("Could not get the size of %s", pszName);
            break;
        case READ_NO_MEMORY:
            s.Format("Could not allocate memory for %s's image data", pszName);
            break;
        case READ_SIDES:
            // The design's words, then the sides the file gives.
            s.Format(
                "Bitmap %s's has a demension that is greater than 1024 or not a power of two "
                "(%lld x %lld pixels%s)",
                pszName, result.nWidth, result.nHeight < 0 ? -result.nHeight : result.nHeight,
                result.nHeight < 0 ? ", stored top-down" : "");
            break;
        case READ_BMP_FILE_HEADER:
            s.Format("Could not read the file header of %s", pszName);
            break;
        case READ_BMP_SIGNATURE:
            s.Format("%s is not a bitmap: a BMP file begins with the letters BM", pszName);
            break;
        case READ_BMP_INFO_HEADER:
            s.Format("Could not read file information on %s", pszName);
            break;
        case READ_BMP_HEADER_SIZE:
            s.Format("Bitmap %s has an information header of %u bytes, which no BMP file has",
                     pszName, result.nValue);
            break;
        case READ_BMP_DEPTH:
            s.Format(
                "Bitmap %s has %u bits per pixel; only bitmaps of 1, 4, 8, 16, 24 and 32 bits "
                "can be opened",
                pszName, result.nValue);
            break;
        case READ_BMP_COMPRESSION:
            if (const char* pszDepths = MethodDepths(result.nValue)) {
                s.Format("Bitmap %s is damaged: it says %s, which only %s bitmaps have", pszName,
                         CompressionName(result.nValue).c_str(), pszDepths);
            } else {
                s.Format(
                    "Bitmap %s is compressed (%s); only uncompressed and RLE bitmaps can be "
                    "opened",
                    pszName, CompressionName(result.nValue).c_str());
            }
            break;
        case READ_BMP_PIXEL_OFFSET:
            s.Format("Bitmap %s is damaged: its pixels would begin at byte %u, inside its headers",
                     pszName, result.nValue);
            break;
        case READ_BMP_MASKS:
            s.Format(
                "Bitmap %s has colour masks that give no colours (red 0x%X, green 0x%X, blue "
                "0x%X, alpha 0x%X): each must be one run of bits within the pixel, and no two "
                "may overlap",
                pszName, unsigned(result.masks[0]), unsigned(result.masks[1]),
                unsigned(result.masks[2]), unsigned(result.masks[3]));
            break;
        case READ_BMP_PIXELS:
            s.Format("Could not read the image information for %s", pszName);
            break;
        case READ_BMP_PALETTE:
            s.Format("Bitmap %s is damaged: its pixels name colours past its palette of %u",
                     pszName, result.nValue);
            break;
        case READ_BMP_RUNS:
            s.Format("Bitmap %s is damaged: its run-length data goes past the picture", pszName);
            break;
        case READ_VQT_HEADER:
            s = "Unable to read the header from file";
            break;
        case READ_VQT_CODEBOOK:
            s = "Unable to read code book from file";
            break;
        case READ_VQT_INDEX_MAP:
            s = "Unable to read Index Map from file";
            break;
        case READ_VQT_TOO_LARGE:
            s.Format(
                "The texture is %llu x %llu pixels; textures with a side above %u cannot be "
                "opened",
                static_cast<unsigned long long>(result.nWidth),
                static_cast<unsigned long long>(result.nHeight), result.nValue);
            break;
        case READ_VQT_NO_PICTURE:
            s = "Not enough memory to decode the texture";
            break;
        case READ_PNG_DAMAGED:
            s.Format("Could not read the PNG image %s: %s", pszName,
                     result.pszDetail ? result.pszDetail : "damaged");
            break;
    }
    return s;
}

FILEKIND FileKindOfBytes(const BYTE* p, std::size_t n) {
    const auto starts = [&](const char* pszMagic, std::size_t nAt = 0) {
        const std::size_t nLength = std::strlen(pszMagic);
        return n >= nAt + nLength && std::memcmp(p + nAt, pszMagic, nLength) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n")) return FILEKIND_PNG;
    if (starts("BM")) return FILEKIND_BMP;
    if (starts("0tqv")) return FILEKIND_VQT;
    if (starts("\xFF\xD8\xFF")) return FILEKIND_JPEG;
    if (starts("GIF87a") || starts("GIF89a")) return FILEKIND_GIF;
    // Either byte order, then 42 in it.
    if (n >= 4 &&
        ((starts("II") && p[2] == 42 && p[3] == 0) || (starts("MM") && p[2] == 0 && p[3] == 42)))
        return FILEKIND_TIFF;
    if (starts("RIFF") && starts("WEBP", 8)) return FILEKIND_WEBP;
    return FILEKIND_UNKNOWN;
}

FILEKIND FileKindOfContents(const char* pszPath) {
    BYTE head[16];
    DWORD nRead = 0;
    HANDLE hFile = OpenFileForRead(pszPath);
    if (hFile == INVALID_HANDLE_VALUE) return FILEKIND_UNKNOWN;
    // A file shorter than the buffer still shows its kind.
    (void)ReadFile(hFile, head, sizeof head, &nRead);
    CloseHandle(hFile);
    return FileKindOfBytes(head, nRead);
}

const char* FileKindDescription(FILEKIND nKind) {
    switch (nKind) {
        case FILEKIND_BMP:
            return "a bitmap";
        case FILEKIND_PNG:
            return "a PNG picture";
        case FILEKIND_VQT:
            return "a VQ texture";
        case FILEKIND_JPEG:
            return "a JPEG picture";
        case FILEKIND_GIF:
            return "a GIF picture";
        case FILEKIND_TIFF:
            return "a TIFF picture";
        case FILEKIND_WEBP:
            return "a WebP picture";
        case FILEKIND_UNKNOWN:
            break;
    }
    return "a file of unknown kind";
}

FILETYPE FileTypeOfKind(FILEKIND nKind) {
    switch (nKind) {
        case FILEKIND_BMP:
            return FILETYPE_BMP;
        case FILEKIND_PNG:
            return FILETYPE_PNG;
        case FILEKIND_VQT:
            return FILETYPE_VQT;
        default:
            return FILETYPE_NONE;
    }
}

FILEKIND FileKindOfType(FILETYPE nType) {
    switch (nType) {
        case FILETYPE_BMP:
            return FILEKIND_BMP;
        case FILETYPE_PNG:
            return FILEKIND_PNG;
        case FILETYPE_VQT:
            return FILEKIND_VQT;
        case FILETYPE_NONE:
            break;
    }
    return FILEKIND_UNKNOWN;
}
