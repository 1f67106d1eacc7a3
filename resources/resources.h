#pragma once
// The user interface as data: menus, accelerators, toolbar, status-bar
// indicators, strings and dialog templates, looked up by resource number.
// Plain tables with no toolkit in them; platform/qt builds the widgets.

#include <cstddef>

#include "resources/resource.h"

struct MENUITEMDEF {
    unsigned nID;         // 0 with a null text: a separator
    const char* pszText;  // "&" marks the mnemonic, "\t" starts the key text
    unsigned nFlags;      // MF_GRAYED
};

struct POPUPDEF {
    const char* pszText;
    const MENUITEMDEF* pItems;
    std::size_t nItems;
};

struct MENUDEF {
    unsigned nID;
    const POPUPDEF* pPopups;
    std::size_t nPopups;
};

struct ACCELDEF {
    unsigned fVirt;  // FVIRTKEY with FCONTROL, FSHIFT, FALT
    unsigned nKey;   // a virtual-key code ('A'..'Z' for letters)
    unsigned nCmd;
};

struct TOOLBARDEF {
    unsigned nID;
    int cx, cy;              // the size of one button image
    const unsigned* pItems;  // command numbers; 0 is a separator
    std::size_t nItems;
    const char* pszBitmap;  // the image strip, one image per command, in order
    // The same images drawn to scale, one SVG file each in that order, for
    // screens that show more than one device pixel a pixel; null for none.
    const char* const* ppszScalable;
};

enum CONTROLKIND {
    CK_DEFPUSHBUTTON,
    CK_PUSHBUTTON,
    CK_GROUPBOX,
    CK_RADIOFIRST,
    CK_RADIO,
    CK_LTEXT,
    CK_COMBOBOX,  // a drop-down list: its items in the text, separated by '|'
};

struct CONTROLDEF {
    CONTROLKIND nKind;
    int nID;  // -1: a control nobody addresses
    const char* pszText;
    int x, y, cx, cy;  // dialog units
};

struct DIALOGDEF {
    unsigned nID;
    const char* pszCaption;
    int x, y, cx, cy;  // dialog units
    const CONTROLDEF* pControls;
    std::size_t nControls;
};

// Null when the number names no such resource.
const MENUDEF* FindMenuResource(unsigned nID);
const DIALOGDEF* FindDialogResource(unsigned nID);
const TOOLBARDEF* FindToolBarResource(unsigned nID);
const char* FindStringResource(unsigned nID);

const ACCELDEF* GetAcceleratorTable(unsigned nID, std::size_t* pnCount);
// The status bar's panes: 0 is the message pane, then the key indicators.
const unsigned* GetStatusIndicators(std::size_t* pnCount);
