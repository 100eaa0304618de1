// Pins the resource script's control ids to the ids the run sequence and the
// front ends use, so the two cannot drift apart. Compiles to nothing.
#include "ui/front_end.h"
#include "ui/texts.h"
#include "ui/win32/resource_ids.h"

static_assert(IDC_START_DESTINATION == kControlDestination);
static_assert(IDC_START_BROWSE == kControlBrowse);
static_assert(IDC_START_TEXT == kControlText);
static_assert(IDC_START_PROGRESS == kControlProgress);
static_assert(kControlInstall == 1 && kControlCancel == 2);  // IDOK and IDCANCEL in the templates
static_assert(kTextDefaultFirst == 150 && kTextDefaultLast == 155);
