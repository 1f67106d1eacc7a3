// The application's words for what the readers found, each text in one
// place, and the kinds a file's first bytes show.
#include "files/readstatus.h"

#include <cstring>

#include "compress/resample.h"
#include "platform/core/file.h"

namespace {

// The name of a BMP compression method, as its writers know it.
CString CompressionName(unsigned nMethod) {
    // Method 6 stands beside 3 because both are masks stored with the file. JPEG and PNG are named
    // although MethodDepths has no depths for them, so that the "is compressed" message can say
    // which it was. A number not listed comes out as itself: 9 gives "method 9".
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
    // Null is an answer here, not a failure: ReadStatusMessage picks between its two compression
    // messages by it, so a method added here moves from "is compressed" to "is damaged".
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

// The kinds of picture the libraries decode, as the messages name them.
const char* PictureNoun(FILEKIND nKind) {
    // The noun stands before the file's name in the READ_PICTURE_DAMAGED message. Kinds without a
    // case of their own, bitmaps and textures among them, get the plain "picture".
    switch (nKind) {
        case FILEKIND_PNG:
            return "PNG image";
        case FILEKIND_JPEG:
            return "JPEG picture";
        case FILEKIND_WEBP:
            return "WebP picture";
        case FILEKIND_GIF:
            return "GIF picture";
        case FILEKIND_TGA:
            return "TGA picture";
        default:
            return "picture";
    }
}

// A TGA header (18 bytes) as its writers write one: a colour map only
// where the image type names one, entries and pixels of the sizes TGA
// has, non-zero sides. No other kind's signature could pass.
bool IsTgaHeader(const BYTE* p, std::size_t n) {
    // Must come first: the lines below index up to p[17] without looking at n again.
    if (n < 18) return false;
    const BYTE nMapType = p[1], nImageType = p[2], nEntryBits = p[7], nBits = p[16];
    // Low byte first, as TGA stores its numbers: bytes 0x00 and 0x01 give a map of 256 entries.
    const unsigned nMapLength = p[5] | p[6] << 8;
    const bool bSides = (p[12] | p[13]) != 0 && (p[14] | p[15]) != 0;
    // The top two bits must be clear and the low four, the count of alpha bits, at most 8. So 0x28
    // passes (8 alpha bits, top row first), while 0x0F, with 15 alpha bits, does not.
    const bool bDescriptor = (p[17] & 0xC0) == 0 && (p[17] & 0x0F) <= 8;
    // Bit 3 marks run-length coding; without it types 9, 10 and 11 become 1, 2 and 3, so the tests
    // below treat packed and unpacked pictures alike.
    const int nType = nImageType & ~8;
    // With bit 3 cleared only 1 (colour map), 2 (true colour) and 3 (grey) remain. Types 0 and 8,
    // which carry no picture, fail on nType == 0, and 32 fails as greater than 3.
    if (!bSides || !bDescriptor || nMapType > 1 || (nImageType & ~BYTE(8)) > 3 || nType == 0)
        return false;
    if (nMapType == 1) {
        // A colour map is accepted only with the type that uses one, so true colour or grey with a
        // map is refused. nEntryBits is the size of a map entry, nBits that of the index stored
        // for each pixel.
        return nType == 1 && nMapLength > 0 &&
               (nEntryBits == 15 || nEntryBits == 16 || nEntryBits == 24 || nEntryBits == 32) &&
               (nBits == 8 || nBits == 16);
    }
    // There is no colour map from here on, so its five bytes (first entry, length, entry size)
    // must be zero. With no signature to go by, this strictness keeps other files from passing as
    // TGA.
    if (p[3] || p[4] || p[5] || p[6] || p[7]) return false;
    if (nType == 2) return nBits == 15 || nBits == 16 || nBits == 24 || nBits == 32;
    // Type 1 without a map ends here as false too, since it is neither 2 nor 3.
    return nType == 3 && (nBits == 8 || nBits == 16);
}

}  // namespace

bool AreReadableSides(long long nWidth, long long nHeight, bool bAnySides) {
    // A resize judges the two sides together, a texture each side by itself.
    if (bAnySides) return IsResizableSize(nWidth, nHeight);
    return IsTextureSide(nWidth) && IsTextureSide(nHeight);
}

CString SoftAlphaWarning(std::size_t nSoftAlpha) {
    CString s;
    s.Format("alpha cut at 128 in %zu pixels that were partly transparent", nSoftAlpha);
    return s;
}

// A status without a case of its own would give an empty string, the same as one with nothing to
// tell, so a new READSTATUS needs its text here.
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
        // A negative height means rows stored top-down: -600 is shown as 600 with ", stored
        // top-down" after it.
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
            // Two faults share this status. Method 1 gives "it says RLE8, which only 8-bit bitmaps
            // have", a known method at the wrong depth; method 4 has no depths and gives "is
            // compressed (JPEG)". The temporary name behind c_str() lives until Format returns.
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
        // The three texture messages from here do not name the file; pszName goes unused in them.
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
        // The decoder's own words end the sentence; when it left none, "damaged" stands in so that
        // the text does not stop at the colon.
        case READ_PICTURE_DAMAGED:
            s.Format("Could not read the %s %s: %s", PictureNoun(result.nKind), pszName,
                     result.strDetail.empty() ? "damaged" : result.strDetail.c_str());
            break;
    }
    return s;
}

FILEKIND FileKindOfBytes(const BYTE* p, std::size_t n) {
    // The length is tested before the bytes are compared, so a short or empty buffer simply does
    // not match. strlen ends at a zero byte, so a signature containing one cannot be passed whole;
    // the TIFF test looks at its last two bytes directly for that reason.
    const auto starts = [&](const char* pszMagic, std::size_t nAt = 0) {
        const std::size_t nLength = std::strlen(pszMagic);
        return n >= nAt + nLength && std::memcmp(p + nAt, pszMagic, nLength) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n")) return FILEKIND_PNG;
    if (starts("BM")) return FILEKIND_BMP;
    if (starts(VQT_MAGIC)) return FILEKIND_VQT;
    if (starts("\xFF\xD8\xFF")) return FILEKIND_JPEG;
    if (starts("GIF87a") || starts("GIF89a")) return FILEKIND_GIF;
    // Either byte order, then 42 in it.
    if (n >= 4 &&
        ((starts("II") && p[2] == 42 && p[3] == 0) || (starts("MM") && p[2] == 0 && p[3] == 42)))
        return FILEKIND_TIFF;
    // RIFF is a container that sound and video files use too, so the form name at byte 8 decides.
    // Bytes 4 to 7 hold a length and are passed over; at least 12 bytes are needed.
    if (starts("RIFF") && starts("WEBP", 8)) return FILEKIND_WEBP;
    // Tried last, as the only test without a signature. A TGA's second byte is its map type, 0 or
    // 1, which is why a file beginning "BM" (second byte 77) cannot pass it.
    if (IsTgaHeader(p, n)) return FILEKIND_TGA;
    return FILEKIND_UNKNOWN;
}

FILEKIND FileKindOfContents(const char* pszPath) {
    // Left unset, so only the first nRead bytes mean anything and the count must go along with the
    // buffer. With a count of 0 every test fails and the kind is unknown.
    BYTE head[FILEKIND_HEAD_BYTES];
    DWORD nRead = 0;
    HANDLE hFile = OpenFileForRead(pszPath);
    if (hFile == INVALID_HANDLE_VALUE) return FILEKIND_UNKNOWN;
    // A file shorter than the buffer still shows its kind.
    (void)ReadFile(hFile, head, sizeof head, &nRead);
    CloseHandle(hFile);
    return FileKindOfBytes(head, nRead);
}

const char* FileKindDescription(FILEKIND nKind) {
    // TIFF has a description though KIND_TYPES has no row for it, so a message can name a file
    // that this program does not read.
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
        case FILEKIND_TGA:
            return "a TGA picture";
        case FILEKIND_UNKNOWN:
            break;
    }
    return "a file of unknown kind";
}

FILETYPE PictureTypeOfFile(const char* pszPath) {
    // A JPEG named x.png is taken as a JPEG. A TIFF, an unknown kind or a file that cannot be
    // opened gives FILETYPE_NONE here, and then the name decides.
    const FILETYPE nType = FileTypeOfKind(FileKindOfContents(pszPath));
    return nType != FILETYPE_NONE ? nType : FileTypeOfName(pszPath);
}

namespace {

// Each kind this program reads with the type its names give.
constexpr struct {
    // Both lookups below search this one table, and no kind or type appears twice, so each undoes
    // the other for the rows listed. A kind left out is treated as unreadable, and its files go by
    // name.
    FILEKIND nKind;
    FILETYPE nType;
} KIND_TYPES[] = {
    {FILEKIND_BMP, FILETYPE_BMP},   {FILEKIND_PNG, FILETYPE_PNG},   {FILEKIND_VQT, FILETYPE_VQT},
    {FILEKIND_JPEG, FILETYPE_JPEG}, {FILEKIND_WEBP, FILETYPE_WEBP}, {FILEKIND_GIF, FILETYPE_GIF},
    {FILEKIND_TGA, FILETYPE_TGA},
};

}  // namespace

FILETYPE FileTypeOfKind(FILEKIND nKind) {
    for (const auto& k : KIND_TYPES) {
        if (k.nKind == nKind) return k.nType;
    }
    return FILETYPE_NONE;
}

// FILETYPE_NONE has no row, so it comes back as FILEKIND_UNKNOWN, as does a type that is missing
// from the table.
FILEKIND FileKindOfType(FILETYPE nType) {
    for (const auto& k : KIND_TYPES) {
        if (k.nType == nType) return k.nKind;
    }
    return FILEKIND_UNKNOWN;
}
