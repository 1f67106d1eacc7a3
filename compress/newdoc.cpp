// Placeholder: the compression driver lands here.
#include "document/globals.h"
#include "document/pelmordoc.h"

BOOL CPelmorDoc::OnNewDocument() {
    return FALSE;
}
