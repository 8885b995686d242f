#ifndef NORVEX_RESOURCE_IDS_H
#define NORVEX_RESOURCE_IDS_H

// Resource ids in the Windows program file, read by norvex.rc and by the code
// that loads them. Plain macros: the resource compiler reads this file too.
#define NORVEX_RESOURCE_CLICK_SOUND 101
#define NORVEX_RESOURCE_ICON_GROUP 103
#define NORVEX_RESOURCE_PANEL_FONT 104

#endif
