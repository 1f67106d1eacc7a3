#pragma once
// CAppDoc: the application's document, a CPelmorDoc with what the desktop
// adds. It opens every kind of picture through the converter's readers, as
// the kind its first bytes show (else its name says), so a picture becomes
// the very document (and later texture) the converter makes, and a cut of
// soft alpha is told in the status bar as the converter warns of it; it
// tells the user about a file that is of no kind Pelmor opens; it asks how
// to resize a picture whose sides are not a texture's (as pelmor-convert's
// --resize does, to the same pixels); and a save always writes the kind its
// name says, so a name ending in "bmp" or
// "vqt" never receives the other kind's bytes, whatever was chosen before.
// A texture made in this run is titled with its quality, and keeps what it
// was made from, for comparing;
// a bitmap lends its pixels to such textures, and leaves them a copy when
// it closes.

#include <memory>

#include "document/pelmordoc.h"
#include "shell/compare.h"

class CAppDoc : public CPelmorDoc {
public:
    CAppDoc();
    ~CAppDoc() override;
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const char* pszPathName) override;
    BOOL OnSaveDocument(const char* pszPathName) override;

    // The source and quality of a texture made in this run; null for any
    // other document (or when there was no room to keep the source).
    CTextureOrigin* GetOrigin() const { return m_pOrigin.get(); }
    // This bitmap's picture as the textures made from it read it.
    std::shared_ptr<CSourcePicture> GetSourcePicture();
    // The same once a texture has been made from it; null before.
    const CSourcePicture* PeekSourcePicture() const { return m_pPicture.get(); }
    // A number no other document of the run has.
    int GetSerial() const { return m_nSerial; }
    // The file of the bitmap a texture of this run was made from; empty
    // for any other document.
    const CString& GetSourcePath() const { return m_strSourcePath; }

private:
    int m_nSerial;
    CString m_strSourcePath;
    std::unique_ptr<CTextureOrigin> m_pOrigin;
    std::shared_ptr<CSourcePicture> m_pPicture;
};

// The title of a texture made at nQuality from a picture that names it
// strName: "wall.vqt (Max)", then "wall.vqt (Max 2)" and on while another
// document than pSelf has that title. Its files keep strName.
CString QualityTitle(const CString& strName, UINT nQuality, const CDocument* pSelf);

// The message for a file whose bytes and name show no kind that opens.
CString UnknownKindMessage(const char* pszPathName);
