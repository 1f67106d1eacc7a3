// Placeholder: the readers land here.
#include "document/pelmordoc.h"

BOOL CPelmorDoc::OnOpenDocument(const char* pszPathName) {
    return CDocument::OnOpenDocument(pszPathName) && FALSE;
}
