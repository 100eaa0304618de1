/* Resource and control ids of the Windows module, shared by the resource script
   and the C++ code (resource_check.cpp pins them to the front-end enum). Plain
   defines only: the resource compiler reads this file too. */
#ifndef ZUB_UI_WIN32_RESOURCE_IDS_H
#define ZUB_UI_WIN32_RESOURCE_IDS_H

#define IDI_MODULE 100
#define IDB_MODULE 101

/* Start window ("STARTDLG"). */
#define IDC_START_DESTINATION 101
#define IDC_START_BROWSE 102
#define IDC_START_TEXT 103
#define IDC_START_PROGRESS 104
#define IDC_START_BITMAP 105

/* Password ("GETPASSWORD1"). */
#define IDC_PASSWORD_EDIT 101
#define IDC_PASSWORD_NAME 102

/* Next volume ("ASKNEXTVOL"). */
#define IDC_VOLUME_NAME 101
#define IDC_VOLUME_BROWSE 102

/* Replace ("REPLACEFILEDLG"). */
#define IDC_REPLACE_NAME 101
#define IDC_REPLACE_OLD_ICON 102
#define IDC_REPLACE_NEW_ICON 103
#define IDC_REPLACE_OLD_SIZE 104
#define IDC_REPLACE_NEW_SIZE 105
#define IDC_REPLACE_OLD_DATE 106
#define IDC_REPLACE_NEW_DATE 107
#define IDC_REPLACE_YES 108
#define IDC_REPLACE_NO 109
#define IDC_REPLACE_RENAME 110
#define IDC_REPLACE_YES_ALL 111
#define IDC_REPLACE_NO_ALL 112
#define IDC_REPLACE_CANCEL 113

/* Rename ("RENAMEDLG"). */
#define IDC_RENAME_OLD 101
#define IDC_RENAME_NEW 102

/* License ("LICENSEDLG"). */
#define IDC_LICENSE_TEXT 101
#define IDC_LICENSE_BITMAP 102

#endif
