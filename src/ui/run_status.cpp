// The run's shared status.
#include "ui/run_status.h"

#include <cstring>

RunStatus runStatus;

void ResetRunStatus() { memset(&runStatus, 0, sizeof runStatus); }
