// Placeholder: the writers land here.
#include "document/pelmordoc.h"

BOOL CPelmorDoc::OnSaveDocument(const char* /*pszPathName*/) {
    return FALSE;
}
