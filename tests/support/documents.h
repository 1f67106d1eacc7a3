#pragma once
// Documents made directly, without the readers: the header, masks and
// zero-filled picture a reader or the driver would leave, for the caller to
// paint.

#include "document/pelmordoc.h"

// Makes doc a nWidth x nHeight bitmap of nFormat (a PF_* value) with a
// zero-filled picture; with nKind DOC_TEXTURE, a texture's decoded RGB565
// picture and header instead (nFormat PF_RGB565).
void MakePictureDocument(CPelmorDoc& doc, int nFormat, int nWidth, int nHeight,
                         int nKind = DOC_BITMAP);
