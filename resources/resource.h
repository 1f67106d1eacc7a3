#pragma once
// Resource and command numbers. The standard commands keep the numbers the
// desktop framework gives them (57600 and up); Pelmor's own commands are
// numbered from 32771.

// Dialog templates and their controls.
#define IDD_ABOUTBOX 100
#define IDD_BITMAPTYPE 134
#define IDD_SAVEDEPTH 135
#define IDD_RESIZE 136
#define IDC_RADIO1 1008
#define IDC_RADIO2 1009
#define IDC_RADIO3 1010
#define IDC_RADIO4 1011
#define IDC_MESSAGE 1012
#define IDC_COMBO1 1013
#define IDC_COMBO2 1014

// Main window and document type.
#define IDR_MAINFRAME 128
#define IDR_TEXTURETYPE 129

// Pelmor's commands.
#define ID_COMPRESS 32771
#define ID_MIPMAP_COMPRESS 32776
#define ID_MIPMAP_COMPRESS_LEVELS 32777
// The quality both compress commands design the codebook at.
#define ID_QUALITY_DEFAULT 32820
#define ID_QUALITY_BEST 32821
#define ID_QUALITY_MAX 32822
// How Mipmap Compress makes the levels below the picture, in the order of
// the mip filters' numbers, and whether the texture tiles.
#define ID_MIPFILTER_BOX 32850
#define ID_MIPFILTER_LINEAR 32851
#define ID_MIPFILTER_CUBIC 32852
#define ID_MIPFILTER_KAISER 32853
#define ID_MIPFILTER_WRAP 32854
// How a window shows its picture: zoom, the source of a texture and the
// difference from it, the mip levels, transparency.
#define ID_VIEW_ZOOM_IN 32825
#define ID_VIEW_ZOOM_OUT 32826
#define ID_VIEW_ACTUAL_SIZE 32827
#define ID_VIEW_FIT 32828
#define ID_VIEW_SOURCE 32830
#define ID_VIEW_DIFFERENCE 32831
// Side by side: the window's picture beside another one of the same
// picture, and the choice of what the right half shows.
#define ID_VIEW_SIDE_BY_SIDE 32832
#define ID_VIEW_OTHER_HALF 32833
#define ID_VIEW_TILED 32834
#define ID_VIEW_NEXT_LEVEL 32835
#define ID_VIEW_PREV_LEVEL 32836
#define ID_VIEW_LEVELS_SCALED 32837
#define ID_VIEW_TRANSPARENCY 32840
// The panel of the active texture's codewords.
#define ID_VIEW_CODEBOOK 32841
// Status-bar panes: the active window's picture, how it is shown, and the
// pixel under the pointer.
#define ID_INDICATOR_PICTURE 32845
#define ID_INDICATOR_VIEW 32846
#define ID_INDICATOR_PROBE 32847

// The Window menu's list of open windows (the first nine, then the list of
// all of them) and the keys that move between windows and close them.
#define ID_WINDOW_FIRST 32800
#define ID_WINDOW_LAST 32808
#define ID_WINDOW_MORE 32809
#define ID_WINDOW_NEXT 32810
#define ID_WINDOW_PREV 32811
#define ID_WINDOW_CLOSE 32812

// Standard commands.
#define ID_FILE_NEW 57600
#define ID_FILE_OPEN 57601
#define ID_FILE_CLOSE 57602
#define ID_FILE_SAVE 57603
#define ID_FILE_SAVE_AS 57604
#define ID_FILE_PAGE_SETUP 57605
#define ID_FILE_PRINT_SETUP 57606
#define ID_FILE_PRINT 57607
#define ID_FILE_PRINT_DIRECT 57608
#define ID_FILE_PRINT_PREVIEW 57609
#define ID_FILE_MRU_FILE1 57616
#define ID_FILE_MRU_LAST 57631
#define ID_EDIT_CLEAR 57632
#define ID_EDIT_CLEAR_ALL 57633
#define ID_EDIT_COPY 57634
#define ID_EDIT_CUT 57635
#define ID_EDIT_FIND 57636
#define ID_EDIT_PASTE 57637
#define ID_EDIT_REPEAT 57640
#define ID_EDIT_REPLACE 57641
#define ID_EDIT_SELECT_ALL 57642
#define ID_EDIT_UNDO 57643
#define ID_EDIT_REDO 57644
#define ID_WINDOW_NEW 57648
#define ID_WINDOW_ARRANGE 57649
#define ID_WINDOW_CASCADE 57650
#define ID_WINDOW_TILE_HORZ 57651
#define ID_WINDOW_TILE_VERT 57652
#define ID_WINDOW_SPLIT 57653
#define ID_APP_ABOUT 57664
#define ID_APP_EXIT 57665
#define ID_NEXT_PANE 57680
#define ID_PREV_PANE 57681
#define ID_SEPARATOR 0
#define ID_INDICATOR_EXT 59136
#define ID_INDICATOR_CAPS 59137
#define ID_INDICATOR_NUM 59138
#define ID_INDICATOR_SCRL 59139
#define ID_INDICATOR_OVR 59140
#define ID_INDICATOR_REC 59141
#define ID_VIEW_TOOLBAR 59392
#define ID_VIEW_STATUS_BAR 59393

// Strings.
#define AFX_IDS_APP_TITLE 57344
#define AFX_IDS_IDLEMESSAGE 57345

// Menu item, dialog and accelerator flags of the resource tables.
#define MF_GRAYED 0x0001
#define FVIRTKEY 0x01
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// Virtual-key codes the accelerator table uses.
#define VK_BACK 0x08
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F4 0x73
#define VK_ADD 0x6B
#define VK_F6 0x75
#define VK_OEM_PLUS 0xBB
#define VK_OEM_MINUS 0xBD

// Dialog button controls.
#define IDOK_CONTROL 1
#define IDCANCEL_CONTROL 2

// The window system menu prompts.
#define AFX_IDS_SCSIZE 61184
#define AFX_IDS_SCMOVE 61185
#define AFX_IDS_SCMINIMIZE 61186
#define AFX_IDS_SCMAXIMIZE 61187
#define AFX_IDS_SCNEXTWINDOW 61188
#define AFX_IDS_SCPREVWINDOW 61189
#define AFX_IDS_SCCLOSE 61190
#define AFX_IDS_SCRESTORE 61202
#define AFX_IDS_SCTASKLIST 61203
