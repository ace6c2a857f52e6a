#pragma once
// Resource ids shared by the code and the resource scripts. Plain #defines so
// that the resource compiler reads this file too.

// String table (language 1033).
#define IDS_EXTRACT_FAILED_CAPTION 7
#define IDS_EXTRACT_FAILED_TEXT 8
#define IDS_CANNOT_CREATE_FOLDER 3003
#define IDS_PROGRESS_TITLE 3300

// Progress dialog template and its controls (the Cancel button is IDCANCEL, 2).
#define IDD_PROGRESS 97
#define IDC_PROGRESS_CANCEL 2
#define IDC_PROGRESS_BAR 100

// Icon group of the executable and of the progress dialog's caption.
#define IDI_APP 1
