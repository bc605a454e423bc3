/* Control ids of the "CONFIG" settings dialog, shared by the resource script
   and the dialog procedure. */
#ifndef CORVANE_RESOURCES_CONFIG_DIALOG_IDS_H
#define CORVANE_RESOURCES_CONFIG_DIALOG_IDS_H

#define IDC_LOOP_COUNT 100
#define IDC_RIGHT_HALF_OPACITY 101

#endif
