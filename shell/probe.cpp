/*
 * Builds one line of text for a pixel: its position, then the source colour, then a part for each
 * texture. The source is read before the textures because their errors are taken against it;
 * without one, the texture parts leave the error out. Both textures go through the same helper,
 * which takes the colour from a decoded picture and the codeword from the level's index map.
 */
#include "shell/probe.h"

#include "shell/compare.h"

namespace {

// The codeword of the block that holds pixel (x, y), top-down, of a level.
int CodewordAt(const CPelmorDoc& doc, int nLevel, int x, int y) {
    const BYTE* pMap = doc.GetLevelIndexMap(nLevel);
    const int nBlocksX = doc.GetLevelWidth(nLevel) / 2, nBlocksY = doc.GetLevelHeight(nLevel) / 2;
    // Blocks are 2 x 2 pixels, so in a level 8 high y = 5 lies in map row 4 - 1 - 2 = 1.
    const int bx = x / 2, by = nBlocksY - 1 - y / 2;  // block rows bottom-up
    // An odd size leaves pixels outside the blocks: height 5 has 2 block rows, so y = 4 gives row
    // -1 and no codeword.
    if (!pMap || bx >= nBlocksX || by < 0) return -1;
    return pMap[std::size_t(by) * std::size_t(nBlocksX) + std::size_t(bx)];
}

CString Colour(RGB8 c) {
    CString strText;
    strText.Format("%d %d %d", c.r, c.g, c.b);
    return strText;
}

// ", <name> r g b[, error dr dg db][, codeword n]" of one texture half.
CString TexturePart(const char* pszName, const HALF& half, int nLevel, int x, int y,
                    CHalfPicture& picture, const RGB8* pSource) {
    RGB8 c{};
    if (!picture.GetPixel(half, nLevel, x, y, &c)) return CString();
    CString strPart = CString(pszName) + " " + Colour(c);
    if (pSource) {
        CString strError;
        strError.Format(", error %+d %+d %+d", c.r - pSource->r, c.g - pSource->g,
                        c.b - pSource->b);
        strPart += strError;
    }
    const int nCodeword = CodewordAt(*half.pDoc, nLevel, x, y);
    if (nCodeword >= 0) {
        CString strCodeword;
        strCodeword.Format(", codeword %d", nCodeword);
        strPart += strCodeword;
    }
    return strPart;
}

}  // namespace

CString ProbeText(const HALF& own, const HALF* pOther, int nLevel, int x, int y,
                  CHalfPicture& ownPicture, CHalfPicture& otherPicture) {
    CPelmorDoc* pDoc = own.pDoc;
    if (!pDoc) return CString();
    CString strText;
    strText.Format("x %d y %d", x, y);
    if (pDoc->GetLevelCount() > 1) {
        CString strLevel;
        strLevel.Format(" of level %d", nLevel);
        strText += strLevel;
    }
    strText += ":";
    // The source: a texture's own, or the bitmap itself.
    RGB8 source{};
    BOOL bClear = FALSE;
    BOOL bSource = FALSE;
    CString strParts;
    if (pDoc->GetDocKind() == DOC_TEXTURE) {
        if (OriginOf(pDoc)) {
            bSource =
                ownPicture.GetPixel(MakeHalf(pDoc, SHOW_SOURCE), nLevel, x, y, &source, &bClear);
        }
        if (bSource) strParts = " source " + Colour(source) + (bClear ? " clear" : "") + ",";
        strParts += " " + TexturePart("texture", MakeHalf(pDoc, SHOW_TEXTURE), nLevel, x, y,
                                      ownPicture, bSource ? &source : nullptr);
    } else {
        bSource = ownPicture.GetPixel(own, 0, x, y, &source, &bClear);
        // A bitmap pixel that cannot be read drops the whole text, position included.
        if (!bSource) return CString();
        strParts = " " + Colour(source) + (bClear ? " clear" : "");
    }
    // A texture beside this window's own: its colour and codeword too.
    if (pOther && pOther->pDoc != pDoc && pOther->nShow == SHOW_TEXTURE) {
        // Only another document's texture gets here, as this document's own is already in the
        // text; its error is still taken against this document's source.
        CTextureOrigin* pOrigin = OriginOf(pOther->pDoc);
        const CString strPart =
            TexturePart(pOrigin ? QualityName(pOrigin->GetQuality()) : "other", *pOther, nLevel, x,
                        y, otherPicture, bSource ? &source : nullptr);
        if (!strPart.IsEmpty()) strParts += "; " + strPart;
    }
    return strText + strParts;
}
