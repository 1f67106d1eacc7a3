#pragma once
// "Open Bitmap As" with a preview: under the two choices, the 16-bit
// picture as each would read it (RGB 565 and RGB 1555, in the order of the
// choices above), shown small, the chosen one pressed; clicking a preview
// chooses it. The previews are the reader's own result for each answer,
// read again from the file; a file that cannot be read again gets none.

#include <string>

class CTemplateDialog;

void AddBitmapPreview(CTemplateDialog& dialog, const std::string& strPath);
