/*
 * Holds the menus, keys, toolbar, status-bar panes, prompts and dialogs as constant arrays and
 * hands them out by resource number. The small arrays come first and the tables that point at them
 * follow, because std::size needs the complete array. Four lookups run the same linear search over
 * their own table, so one number such as IDR_MAINFRAME can name a menu, a toolbar and a string at
 * once. The accelerators and the panes have a single table each and are returned with a count.
 * Callers get pointers into static constant data, valid for the whole run and not to be freed.
 */
#include "resources/resources.h"

#include <iterator>

#include "version.h"

namespace {

// Stands for one whole MENUITEMDEF, without the comma after it. It takes a slot in its array, so
// std::size counts separators as items.
#define SEPARATOR \
    { 0, nullptr, 0 }

// File menu of the IDR_MAINFRAME menu bar, which has no commands for closing, saving or printing a
// document. "\tCtrl+O" is only text: the key works through s_accel128, so a changed key has to be
// changed in both places.
const MENUITEMDEF s_file128[] = {
    {ID_FILE_OPEN, "&Open...\tCtrl+O", 0},
    SEPARATOR,
    {ID_FILE_PRINT_SETUP, "P&rint Setup...", 0},
    SEPARATOR,
    {ID_FILE_MRU_FILE1, "Recent File", MF_GRAYED},
    SEPARATOR,
    {ID_APP_EXIT, "E&xit", 0},
};
// View menu of IDR_MAINFRAME only. s_view129 repeats these two items, since a popup points at one
// contiguous array and can't join two.
const MENUITEMDEF s_view[] = {
    {ID_VIEW_TOOLBAR, "&Toolbar", 0},
    {ID_VIEW_STATUS_BAR, "&Status Bar", 0},
};
// Shared by both menu bars, so an item added here shows up in each.
const MENUITEMDEF s_help[] = {
    {ID_APP_ABOUT, "&About Pelmor...", 0},
};
// Popups in the order they stand on the bar. The counts come from std::size, so adding an item to
// a popup's array needs no change here.
const POPUPDEF s_menu128[] = {
    {"&File", s_file128, std::size(s_file128)},
    {"&View", s_view, std::size(s_view)},
    {"&Help", s_help, std::size(s_help)},
};

// File menu of the IDR_TEXTURETYPE bar. The letters after "&" must stay distinct within one popup;
// here they are O, C, A, P, V, R and X, which is why Print Setup uses its R and Print Preview its
// V.
const MENUITEMDEF s_file129[] = {
    {ID_FILE_OPEN, "&Open...\tCtrl+O", 0},
    {ID_FILE_CLOSE, "&Close", 0},
    {ID_FILE_SAVE_AS, "Save &As...", 0},
    SEPARATOR,
    {ID_FILE_PRINT, "&Print...\tCtrl+P", 0},
    {ID_FILE_PRINT_PREVIEW, "Print Pre&view", 0},
    {ID_FILE_PRINT_SETUP, "P&rint Setup...", 0},
    SEPARATOR,
    {ID_FILE_MRU_FILE1, "Recent File", MF_GRAYED},
    SEPARATOR,
    {ID_APP_EXIT, "E&xit", 0},
};
// Two groups of settings follow the three commands: a quality and a mip filter, the latter with a
// separate switch for wrapping. Most first letters are taken, so the filters use later ones: X for
// Box, N for Linear, U for Cubic.
const MENUITEMDEF s_compress[] = {
    {ID_COMPRESS, "&Compress", 0},
    // "&Max Quality" has the M.
    {ID_MIPMAP_COMPRESS, "M&ipmap Compress", 0},
    {ID_MIPMAP_COMPRESS_LEVELS, "Mipmap Compress with &Levels...", 0},
    SEPARATOR,
    {ID_QUALITY_DEFAULT, "&Default Quality", 0},
    {ID_QUALITY_BEST, "&Best Quality", 0},
    {ID_QUALITY_MAX, "&Max Quality", 0},
    SEPARATOR,
    {ID_MIPFILTER_BOX, "Bo&x Filter", 0},
    {ID_MIPFILTER_LINEAR, "Li&near Filter", 0},
    {ID_MIPFILTER_CUBIC, "C&ubic Filter", 0},
    {ID_MIPFILTER_KAISER, "&Kaiser Filter", 0},
    {ID_MIPFILTER_WRAP, "&Wrap at the Edges", 0},
};
// Only the fixed commands stand here. The numbers ID_WINDOW_FIRST to ID_WINDOW_MORE, for the open
// windows, have prompts in s_strings but no item in this array. "Tile" sends the horizontal
// command.
const MENUITEMDEF s_window[] = {
    {ID_WINDOW_NEW, "&New Window", 0},
    {ID_WINDOW_CASCADE, "&Cascade", 0},
    {ID_WINDOW_TILE_HORZ, "&Tile", 0},
    {ID_WINDOW_ARRANGE, "&Arrange Icons", 0},
};
// Sixteen commands with sixteen different mnemonics: T, S, I, O, A, F, C, D, B, G, N, P, L, W, R
// and E. A new item needs a letter outside that set. The key texts must agree with s_accel128,
// where PgDown is VK_NEXT and PgUp is VK_PRIOR.
const MENUITEMDEF s_view129[] = {
    {ID_VIEW_TOOLBAR, "&Toolbar", 0},
    {ID_VIEW_STATUS_BAR, "&Status Bar", 0},
    SEPARATOR,
    {ID_VIEW_ZOOM_IN, "Zoom &In\tCtrl++", 0},
    {ID_VIEW_ZOOM_OUT, "Zoom &Out\tCtrl+-", 0},
    {ID_VIEW_ACTUAL_SIZE, "&Actual Size\tCtrl+0", 0},
    {ID_VIEW_FIT, "&Fit in Window\tCtrl+9", 0},
    SEPARATOR,
    {ID_VIEW_SOURCE, "Show Sour&ce\tCtrl+B", 0},
    {ID_VIEW_DIFFERENCE, "Show &Difference\tCtrl+D", 0},
    {ID_VIEW_SIDE_BY_SIDE, "Compare Side &by Side\tCtrl+K", 0},
    {ID_VIEW_OTHER_HALF, "Change Ri&ght Half\tCtrl+Shift+K", 0},
    SEPARATOR,
    {ID_VIEW_NEXT_LEVEL, "&Next Level\tCtrl+PgDown", 0},
    {ID_VIEW_PREV_LEVEL, "&Previous Level\tCtrl+PgUp", 0},
    {ID_VIEW_LEVELS_SCALED, "&Levels at Full Size", 0},
    SEPARATOR,
    {ID_VIEW_TILED, "Sho&w Tiled", 0},
    {ID_VIEW_TRANSPARENCY, "Show T&ransparency", 0},
    {ID_VIEW_CODEBOOK, "Cod&ebook", 0},
};
// The bar with the texture commands: it adds Compress and Window to the three popups of s_menu128
// and uses the longer File and View menus.
const POPUPDEF s_menu129[] = {
    {"&File", s_file129, std::size(s_file129)}, {"&Compress", s_compress, std::size(s_compress)},
    {"&View", s_view129, std::size(s_view129)}, {"&Window", s_window, std::size(s_window)},
    {"&Help", s_help, std::size(s_help)},
};

// The table FindMenuResource searches. A new menu bar can be found only once it has a row here.
const MENUDEF s_menus[] = {
    {IDR_MAINFRAME, s_menu128, std::size(s_menu128)},
    {IDR_TEXTURETYPE, s_menu129, std::size(s_menu129)},
};

// Letters and digits are their own virtual-key codes, but only as capitals: 'C' is 0x43, while 'c'
// is 0x63, a key of the numeric pad. The modifiers and the key together must be unique, as Ctrl+K
// and Ctrl+Shift+K differ only in FSHIFT. A command may have several keys: Ctrl+F4 and Ctrl+W both
// close a window. Keys of texture commands belong here too, since this is the only accelerator
// table.
const ACCELDEF s_accel128[] = {
    {FVIRTKEY | FCONTROL, 'C', ID_EDIT_COPY},
    {FVIRTKEY | FCONTROL, 'G', ID_COMPRESS},
    {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},
    {FVIRTKEY | FCONTROL, 'P', ID_FILE_PRINT},
    {FVIRTKEY | FCONTROL, 'S', ID_FILE_SAVE},
    {FVIRTKEY | FCONTROL, 'V', ID_EDIT_PASTE},
    {FVIRTKEY | FALT, VK_BACK, ID_EDIT_UNDO},
    {FVIRTKEY | FSHIFT, VK_DELETE, ID_EDIT_CUT},
    {FVIRTKEY, VK_F6, ID_NEXT_PANE},
    {FVIRTKEY | FSHIFT, VK_F6, ID_PREV_PANE},
    {FVIRTKEY | FCONTROL, VK_INSERT, ID_EDIT_COPY},
    {FVIRTKEY | FSHIFT, VK_INSERT, ID_EDIT_PASTE},
    {FVIRTKEY | FCONTROL, 'X', ID_EDIT_CUT},
    {FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO},
    {FVIRTKEY | FCONTROL, VK_F6, ID_WINDOW_NEXT},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_F6, ID_WINDOW_PREV},
    {FVIRTKEY | FCONTROL, VK_F4, ID_WINDOW_CLOSE},
    {FVIRTKEY | FCONTROL, 'W', ID_WINDOW_CLOSE},
    {FVIRTKEY | FCONTROL, VK_ADD, ID_VIEW_ZOOM_IN},
    {FVIRTKEY | FCONTROL, VK_OEM_PLUS, ID_VIEW_ZOOM_IN},  // Ctrl+= : + without the Shift
    {FVIRTKEY | FCONTROL, VK_OEM_MINUS, ID_VIEW_ZOOM_OUT},
    {FVIRTKEY | FCONTROL, '0', ID_VIEW_ACTUAL_SIZE},
    {FVIRTKEY | FCONTROL, 'B', ID_VIEW_SOURCE},
    {FVIRTKEY | FCONTROL, 'D', ID_VIEW_DIFFERENCE},
    {FVIRTKEY | FCONTROL, VK_NEXT, ID_VIEW_NEXT_LEVEL},
    {FVIRTKEY | FCONTROL, VK_PRIOR, ID_VIEW_PREV_LEVEL},
    {FVIRTKEY | FCONTROL, '9', ID_VIEW_FIT},
    {FVIRTKEY | FCONTROL, 'K', ID_VIEW_SIDE_BY_SIDE},
    {FVIRTKEY | FCONTROL | FSHIFT, 'K', ID_VIEW_OTHER_HALF},
};

// Five items but four images, because the 0 is a gap that takes none. ID_FILE_PRINT is item 3 and
// image 2, so an image index must count only the nonzero items before it.
const unsigned s_toolbar128[] = {ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_FILE_PRINT, ID_APP_ABOUT};
// Must keep the order of the nonzero commands in s_toolbar128. The array is passed on without a
// count, so a command added there without a file here would make a reader run past the end.
const char* const s_toolbarScalable128[] = {"toolbar/open.svg", "toolbar/save.svg",
                                            "toolbar/print.svg", "toolbar/about.svg"};
// Button images are 16 wide and 15 high. The item count of 5 includes the separator.
const TOOLBARDEF s_toolbars[] = {
    {IDR_MAINFRAME, 16, 15, s_toolbar128, std::size(s_toolbar128), "toolbar.bmp",
     s_toolbarScalable128},
};

// Pane order from the left. The first entry is the message pane, not a gap. The picture, view and
// probe panes have no text in s_strings, so looking them up gives null; the three key indicators
// have theirs.
const unsigned s_indicators[] = {ID_SEPARATOR,       ID_INDICATOR_PICTURE, ID_INDICATOR_VIEW,
                                 ID_INDICATOR_PROBE, ID_INDICATOR_CAPS,    ID_INDICATOR_NUM,
                                 ID_INDICATOR_SCRL};

// One row of the string table. The number has to be called nID, as in the other tables, because
// FindById reads it by that name.
struct STRINGDEF {
    unsigned nID;
    const char* pszText;
};

// A command's text is its status-bar prompt, then, after "\n" where there is one, a short name.
// The IDR_TEXTURETYPE string is instead seven fields split by "\n", told apart by position, so the
// blank ones must stay: "Pelmor.Document" is the sixth. Each number may appear once, as the search
// stops at the first match. The runs for windows and recent files need one row per number:
// ID_FILE_MRU_FILE1 + 15 is 57631, which is ID_FILE_MRU_LAST.
const STRINGDEF s_strings[] = {
    {IDR_MAINFRAME, "Pelmor"},
    {IDR_TEXTURETYPE, "\nPelm\nPelm\n\n\nPelmor.Document\nPelm Document"},
    {ID_COMPRESS, "Compress this texture"},
    {ID_MIPMAP_COMPRESS, "Compress as a Mip Map"},
    {ID_MIPMAP_COMPRESS_LEVELS,
     "Compress as a Mip Map, with pictures of your own for some of its levels"},
    {ID_QUALITY_DEFAULT, "Compress with the default codebook design, the fastest"},
    {ID_QUALITY_BEST, "Compress with the codebook refined: better pictures, same file size"},
    {ID_VIEW_ZOOM_IN, "Show the picture twice as large\nZoom In"},
    {ID_VIEW_ZOOM_OUT, "Show the picture half as large\nZoom Out"},
    {ID_VIEW_ACTUAL_SIZE, "Show the picture one screen pixel per pixel\nActual Size"},
    {ID_VIEW_SOURCE, "Switch between the texture and the picture it was made from\nShow Source"},
    {ID_VIEW_DIFFERENCE,
     "Switch between the texture and its difference from the source, eight times stronger\nShow "
     "Difference"},
    {ID_VIEW_NEXT_LEVEL, "Show the next mip level, half as large\nNext Level"},
    {ID_VIEW_PREV_LEVEL, "Show the mip level before, twice as large\nPrevious Level"},
    {ID_VIEW_LEVELS_SCALED, "Show every mip level at the size of level 0\nLevels at Full Size"},
    {ID_VIEW_TRANSPARENCY, "Show transparent pixels over a checkerboard\nShow Transparency"},
    {ID_VIEW_FIT, "Show the whole picture as large as the window can show it\nFit in Window"},
    {ID_VIEW_SIDE_BY_SIDE,
     "Show the picture beside its source, or beside another texture of the same picture\nCompare "
     "Side by Side"},
    {ID_VIEW_OTHER_HALF,
     "Show the next choice in the right half: the source, the difference, another "
     "texture\nChange Right Half"},
    {ID_VIEW_TILED, "Repeat the picture three times each way, so that its seams show\nShow Tiled"},
    {ID_VIEW_CODEBOOK,
     "Show the texture's 256 codewords, how many blocks use each, and mark a codeword's "
     "blocks\nCodebook"},
    {ID_QUALITY_MAX, "Compress with the codebook refined the most: the best pictures, slowest"},
    {ID_MIPFILTER_BOX, "Make each mip level the 2x2 mean of the stored values of the level above"},
    {ID_MIPFILTER_LINEAR,
     "Make each mip level the mean in linear light of what it covers of the picture"},
    {ID_MIPFILTER_CUBIC, "Make each mip level with a sharper cubic filter in linear light"},
    {ID_MIPFILTER_KAISER,
     "Make each mip level with a Kaiser-windowed sinc filter in linear light, sharper still"},
    {ID_MIPFILTER_WRAP, "The texture tiles: the mip filters wrap around its edges"},
    {ID_WINDOW_FIRST + 0, "Go to this window"},
    {ID_WINDOW_FIRST + 1, "Go to this window"},
    {ID_WINDOW_FIRST + 2, "Go to this window"},
    {ID_WINDOW_FIRST + 3, "Go to this window"},
    {ID_WINDOW_FIRST + 4, "Go to this window"},
    {ID_WINDOW_FIRST + 5, "Go to this window"},
    {ID_WINDOW_FIRST + 6, "Go to this window"},
    {ID_WINDOW_FIRST + 7, "Go to this window"},
    {ID_WINDOW_FIRST + 8, "Go to this window"},
    {ID_WINDOW_MORE, "Choose among all the open windows\nMore Windows"},
    {ID_WINDOW_NEXT, "Go to the next window\nNext Window"},
    {ID_WINDOW_PREV, "Go to the previous window\nPrevious Window"},
    {ID_WINDOW_CLOSE, "Close the active window; prompts to save its document\nClose Window"},
    {AFX_IDS_APP_TITLE, "Pelmor"},
    {AFX_IDS_IDLEMESSAGE, "Ready"},
    {ID_FILE_NEW, "Create a new document\nNew"},
    {ID_FILE_OPEN, "Open an existing document\nOpen"},
    {ID_FILE_CLOSE, "Close the active document\nClose"},
    {ID_FILE_SAVE, "Save the active document\nSave"},
    {ID_FILE_SAVE_AS, "Save the active document with a new name\nSave As"},
    {ID_FILE_PAGE_SETUP, "Change the printing options\nPage Setup"},
    {ID_FILE_PRINT_SETUP, "Change the printer and printing options\nPrint Setup"},
    {ID_FILE_PRINT, "Print the active document\nPrint"},
    {ID_FILE_PRINT_PREVIEW, "Display full pages\nPrint Preview"},
    {ID_FILE_MRU_FILE1 + 0, "Open this document"},
    {ID_FILE_MRU_FILE1 + 1, "Open this document"},
    {ID_FILE_MRU_FILE1 + 2, "Open this document"},
    {ID_FILE_MRU_FILE1 + 3, "Open this document"},
    {ID_FILE_MRU_FILE1 + 4, "Open this document"},
    {ID_FILE_MRU_FILE1 + 5, "Open this document"},
    {ID_FILE_MRU_FILE1 + 6, "Open this document"},
    {ID_FILE_MRU_FILE1 + 7, "Open this document"},
    {ID_FILE_MRU_FILE1 + 8, "Open this document"},
    {ID_FILE_MRU_FILE1 + 9, "Open this document"},
    {ID_FILE_MRU_FILE1 + 10, "Open this document"},
    {ID_FILE_MRU_FILE1 + 11, "Open this document"},
    {ID_FILE_MRU_FILE1 + 12, "Open this document"},
    {ID_FILE_MRU_FILE1 + 13, "Open this document"},
    {ID_FILE_MRU_FILE1 + 14, "Open this document"},
    {ID_FILE_MRU_FILE1 + 15, "Open this document"},
    {ID_EDIT_CLEAR, "Erase the selection\nErase"},
    {ID_EDIT_CLEAR_ALL, "Erase everything\nErase All"},
    {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
    {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
    {ID_EDIT_FIND, "Find the specified text\nFind"},
    {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
    {ID_EDIT_REPEAT, "Repeat the last action\nRepeat"},
    {ID_EDIT_REPLACE, "Replace specific text with different text\nReplace"},
    {ID_EDIT_SELECT_ALL, "Select the entire document\nSelect All"},
    {ID_EDIT_UNDO, "Undo the last action\nUndo"},
    {ID_EDIT_REDO, "Redo the previously undone action\nRedo"},
    {ID_WINDOW_NEW, "Open another window for the active document\nNew Window"},
    {ID_WINDOW_ARRANGE, "Arrange icons at the bottom of the window\nArrange Icons"},
    {ID_WINDOW_CASCADE, "Arrange windows so they overlap\nCascade Windows"},
    {ID_WINDOW_TILE_HORZ, "Arrange windows as non-overlapping tiles\nTile Windows"},
    {ID_WINDOW_TILE_VERT, "Arrange windows as non-overlapping tiles\nTile Windows"},
    {ID_WINDOW_SPLIT, "Split the active window into panes\nSplit"},
    {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
    {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
    {ID_NEXT_PANE, "Switch to the next window pane\nNext Pane"},
    {ID_PREV_PANE, "Switch back to the previous window pane\nPrevious Pane"},
    {ID_INDICATOR_EXT, "EXT"},
    {ID_INDICATOR_CAPS, "CAP"},
    {ID_INDICATOR_NUM, "NUM"},
    {ID_INDICATOR_SCRL, "SCRL"},
    {ID_INDICATOR_OVR, "OVR"},
    {ID_INDICATOR_REC, "REC"},
    {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
    {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
    {AFX_IDS_SCSIZE, "Change the window size"},
    {AFX_IDS_SCMOVE, "Change the window position"},
    {AFX_IDS_SCMINIMIZE, "Reduce the window to an icon"},
    {AFX_IDS_SCMAXIMIZE, "Enlarge the window to full size"},
    {AFX_IDS_SCNEXTWINDOW, "Switch to the next document window"},
    {AFX_IDS_SCPREVWINDOW, "Switch to the previous document window"},
    {AFX_IDS_SCCLOSE, "Close the active window and prompts to save the documents"},
    {AFX_IDS_SCRESTORE, "Restore the window to normal size"},
    {AFX_IDS_SCTASKLIST, "Activate Task List"},
};

// PELMOR_VERSION must be a string literal, since it is joined to the text before it by literal
// concatenation. The static texts use -1 because nothing looks them up.
const CONTROLDEF s_about[] = {
    // The version the build gives, as pelmor-convert --version prints it.
    {CK_LTEXT, -1, "Pelmor Version " PELMOR_VERSION, 39, 10, 119, 8},
    {CK_LTEXT, -1, "(C) 2026 the Pelmor developers", 39, 20, 119, 11},
    {CK_LTEXT, -1, "Textures by vector quantisation", 39, 33, 119, 8},
    {CK_DEFPUSHBUTTON, IDOK_CONTROL, "OK", 178, 7, 32, 14},
};
// Table order is not screen order: IDC_RADIO1 comes first in the group but sits lower, at y 35,
// with IDC_RADIO2 above it at y 16. A choice read as an index follows the group order, so 0 means
// RGB 1555.
const CONTROLDEF s_bitmapType[] = {
    {CK_DEFPUSHBUTTON, IDOK_CONTROL, "OK", 105, 7, 50, 14},
    {CK_PUSHBUTTON, IDCANCEL_CONTROL, "Cancel", 105, 24, 50, 14},
    {CK_GROUPBOX, -1, "Bitmap Type", 13, 7, 66, 48},
    {CK_RADIOFIRST, IDC_RADIO1, "RGB 1555", 20, 35, 49, 13},
    {CK_RADIO, IDC_RADIO2, "RGB 565", 20, 16, 49, 13},
};
// CK_RADIOFIRST opens the group and CK_RADIO continues it, so the 16-bit choice is the group's
// first and the 24-bit one its second.
const CONTROLDEF s_saveDepth[] = {
    {CK_DEFPUSHBUTTON, IDOK_CONTROL, "OK", 126, 7, 50, 14},
    {CK_PUSHBUTTON, IDCANCEL_CONTROL, "Cancel", 126, 24, 50, 14},
    {CK_RADIOFIRST, IDC_RADIO1, "16-bit Bitmap", 22, 19, 66, 13},
    {CK_RADIO, IDC_RADIO2, "24-bit Bitmap", 22, 40, 66, 13},
};
// A picture of other sides than a texture's: how to resize it. The texts
// with sizes in them are set when it is shown.
#define SIDES "1|2|4|8|16|32|64|128|256|512|1024"
// CResizeDlg depends on these orders. The radio buttons follow its rule list: nearest, larger,
// smaller, exact. The position of a side in SIDES is its exponent of two, so index 8 is 256 and
// the last index, 10, is 1024; a side left out or moved would give a wrong size. The labels of the
// first three buttons are replaced with computed sizes, while "Exact" keeps its text and shares
// its row with the two lists.
const CONTROLDEF s_resize[] = {
    {CK_DEFPUSHBUTTON, IDOK_CONTROL, "OK", 176, 7, 50, 14},
    {CK_PUSHBUTTON, IDCANCEL_CONTROL, "Cancel", 176, 24, 50, 14},
    {CK_LTEXT, IDC_MESSAGE, "", 7, 7, 162, 26},
    {CK_RADIOFIRST, IDC_RADIO1, "&Nearest", 14, 36, 155, 12},
    {CK_RADIO, IDC_RADIO2, "Next &larger", 14, 50, 155, 12},
    {CK_RADIO, IDC_RADIO3, "Next &smaller", 14, 64, 155, 12},
    {CK_RADIO, IDC_RADIO4, "&Exact:", 14, 78, 44, 12},
    {CK_COMBOBOX, IDC_COMBO1, SIDES, 60, 77, 44, 14},
    {CK_LTEXT, -1, "x", 108, 80, 8, 8},
    {CK_COMBOBOX, IDC_COMBO2, SIDES, 118, 77, 44, 14},
};
#undef SIDES
// Sizes must leave room for the controls, whose positions count from the dialog's corner. In each
// dialog the OK button ends 7 units before the right edge: in "Resize Picture" it ends at 176 + 50
// = 226 of 233. A narrower dialog needs its buttons moved.
const DIALOGDEF s_dialogs[] = {
    {IDD_ABOUTBOX, "About Pelmor", 0, 0, 217, 55, s_about, std::size(s_about)},
    {IDD_BITMAPTYPE, "Open Bitmap As", 0, 0, 162, 66, s_bitmapType, std::size(s_bitmapType)},
    {IDD_SAVEDEPTH, "Save As", 0, 0, 183, 73, s_saveDepth, std::size(s_saveDepth)},
    {IDD_RESIZE, "Resize Picture", 0, 0, 233, 98, s_resize, std::size(s_resize)},
};

// Taking the array by reference lets the compiler deduce its length N, so no caller passes a count
// that could go stale. It works for any row type with an nID member. The search is linear and
// needs no sorted table.
template <class T, std::size_t N>
const T* FindById(const T (&table)[N], unsigned nID) {
    // The loop variable has to be a reference: the address returned below must be that of the
    // table's row, not of a copy that ends with the loop.
    for (const T& entry : table) {
        if (entry.nID == nID) return &entry;
    }
    // An unknown number is an ordinary result, passed on to the caller as null.
    return nullptr;
}

}  // namespace

// IDR_MAINFRAME and IDR_TEXTURETYPE are the numbers that find a menu; the result leads on to the
// popups and their items.
const MENUDEF* FindMenuResource(unsigned nID) {
    return FindById(s_menus, nID);
}

// Gives the template only. Texts that depend on a picture are filled in by the dialog itself, as
// CResizeDlg does.
const DIALOGDEF* FindDialogResource(unsigned nID) {
    return FindById(s_dialogs, nID);
}

// Only IDR_MAINFRAME has a toolbar, so IDR_TEXTURETYPE gives null here although it has a menu.
const TOOLBARDEF* FindToolBarResource(unsigned nID) {
    return FindById(s_toolbars, nID);
}

// Returns the whole text with its "\n" parts still joined; the caller splits off the part it
// wants.
const char* FindStringResource(unsigned nID) {
    const STRINGDEF* pString = FindById(s_strings, nID);
    // The row is checked before its text is read, since a number without a string, such as
    // ID_INDICATOR_PROBE, gives no row.
    return pString ? pString->pszText : nullptr;
}

// pnCount must point at a variable, as it is written on both paths without a check.
const ACCELDEF* GetAcceleratorTable(unsigned nID, std::size_t* pnCount) {
    if (nID != IDR_MAINFRAME) {
        *pnCount = 0;
        // With the count at 0, a loop over the result runs no times even if the caller doesn't
        // test for null. IDR_TEXTURETYPE ends here too.
        return nullptr;
    }
    *pnCount = std::size(s_accel128);
    return s_accel128;
}

// Takes no number because there is one status bar. The count, 7 here, includes the message pane,
// and pnCount must not be null.
const unsigned* GetStatusIndicators(std::size_t* pnCount) {
    *pnCount = std::size(s_indicators);
    return s_indicators;
}
