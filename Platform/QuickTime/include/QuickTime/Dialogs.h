// Dialog Manager: modal dialogs built from item lists ('DITL': buttons, check boxes, radio buttons, controls with a
// value, static and edit text), run with ModalDialog, on Qt. Radio buttons do not exclude each other by themselves:
// the program turns the partner off, as the Toolbox expects.
#pragma once

#include <QuickTime/Components.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DialogRecord* DialogRef;
typedef DialogRef DialogPtr;
typedef DialogRef WindowRef;
typedef struct ControlItem* ControlRef;
typedef short DialogItemIndex;
typedef short DialogItemType;
typedef struct EventRecord {
    uint16_t what;
    uint32_t message;
    uint32_t when;
    Point where;
    uint16_t modifiers;
} EventRecord;
typedef Boolean (*ModalFilterProcPtr)(DialogRef theDialog, EventRecord* theEvent, DialogItemIndex* itemHit);
typedef ModalFilterProcPtr ModalFilterUPP;

enum {
    kUserDialogItem = 0,
    kButtonDialogItem = 4,
    kCheckBoxDialogItem = 5,
    kRadioButtonDialogItem = 6,
    kResourceControlDialogItem = 7,
    kStaticTextDialogItem = 8,
    kEditTextDialogItem = 16,
    kItemDisableBit = 128,
};
enum { overlayDITL = 0, appendDITLRight = 1, appendDITLBottom = 2 };

// An item list in the 'DITL' resource's form: the count minus one (16 bits), then per item 4 reserved bytes, its
// rectangle, its type byte and its data (text as a length byte and characters, padded to an even length; a
// resource control's 2-byte resource number). A list that does not hold together is refused (null dialog).
DialogRef NewDialog(void* dStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible, short procID,
    WindowRef behind, Boolean goAwayFlag, long refCon, Handle items);
// From the current resource file ('DLOG' id: rectangle, proc, visible, go-away, refCon, 'DITL' id, title).
DialogRef GetNewDialog(short dialogID, void* dStorage, WindowRef behind);
void DisposeDialog(DialogRef theDialog);
WindowRef GetDialogWindow(DialogRef dialog);
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
// Appends an item list (a component's items embedded in its host's dialog): the new items follow the old ones.
void AppendDITL(DialogRef theDialog, Handle theHandle, short method);
DialogItemIndex CountDITL(DialogRef theDialog);
void GetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType* itemType, Handle* item, Rect* box);
OSErr GetDialogItemAsControl(DialogRef inDialog, DialogItemIndex inItemNo, ControlRef* outControl);
SInt16 GetControlValue(ControlRef theControl);
void SetControlValue(ControlRef theControl, SInt16 newValue);
void GetDialogItemText(Handle item, Str255 text);
void SetDialogItemText(Handle item, ConstStr255Param text);
OSErr SetDialogDefaultItem(DialogRef theDialog, DialogItemIndex newItem);
OSErr SetDialogCancelItem(DialogRef theDialog, DialogItemIndex newItem);
// Runs the front dialog until an enabled item is hit (check boxes and radio buttons are not toggled: the
// program does). The filter sees each event first and may answer an item itself.
void ModalDialog(ModalFilterUPP modalFilter, DialogItemIndex* itemHit);

// Scripted input for tests and unattended runs: each ModalDialog asks the script which item a person hits.
typedef DialogItemIndex (*HL40DialogScriptProc)(DialogRef theDialog, void* refCon);
void HL40SetDialogScript(HL40DialogScriptProc script, void* refCon);

#ifdef __cplusplus
}
#endif
