#pragma once
// What a window shows, and what it can show beside it. A half of a window
// is a document shown as its texture (or picture), its source or its
// difference from the source. Side by side, the left half is the window's
// own and the right half one of the others: the source and the difference
// of a texture made in this run, then the other open textures made from the
// same picture (Best against Max), or for a bitmap the textures made from
// it. Both halves share zoom, scroll position and mip level.

#include <memory>
#include <vector>

#include "document/pelmordoc.h"
#include "shell/zoomdraw.h"

class CTextureOrigin;

// What a half shows of its document.
enum VIEWSHOW {
    SHOW_TEXTURE,     // the document's own picture
    SHOW_SOURCE,      // the picture the texture was made from
    SHOW_DIFFERENCE,  // |texture - source|, amplified
};

struct HALF {
    CPelmorDoc* pDoc = nullptr;
    int nShow = SHOW_TEXTURE;
    int nSerial = 0;  // the document's, so a document gone is never taken for a new one
    bool operator==(const HALF& other) const {
        return pDoc == other.pDoc && nShow == other.nShow && nSerial == other.nSerial;
    }
};

// The source and quality of a texture made in this run; null otherwise.
CTextureOrigin* OriginOf(const CPelmorDoc* pDoc);
// The half showing pDoc as nShow.
HALF MakeHalf(CPelmorDoc* pDoc, int nShow);

// One half's picture as the view draws it, with the level it decoded.
class CHalfPicture {
public:
    // The picture of half at level nLevel (each level at the size of level
    // 0 when bScaled); empty when there is nothing to show (a level the
    // document lacks, no memory for it).
    SHOWNPICTURE Show(const HALF& half, int nLevel, BOOL bScaled);
    // The pixel (x, y), top-down, of the picture of half at level nLevel
    // in 8-bit RGB; FALSE outside it. *pbClear tells a transparent pixel of
    // an RGB 1555 picture.
    BOOL GetPixel(const HALF& half, int nLevel, int x, int y, RGB8* pColour,
                  BOOL* pbClear = nullptr);
    // Frees the decoded level.
    void Forget();

private:
    std::unique_ptr<CLevelPicture> m_pLevel;
    const CPelmorDoc* m_pDecoded = nullptr;
    int m_nDecodedSerial = 0;
    int m_nDecodedLevel = 0;
};

// The halves a window on pDoc may show beside its own, in the order the
// Other Half command steps through them; empty when there are none.
std::vector<HALF> OtherHalves(CPelmorDoc* pDoc);
// How the status bar names a half: "Texture", "Source", "Difference x8",
// "Picture", or the title of another document.
CString HalfName(const HALF& half, const CPelmorDoc* pOwn);
