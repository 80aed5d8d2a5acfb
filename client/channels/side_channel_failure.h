// The end of a side channel that cannot connect at all: the user is asked whether to stop the
// client. OK runs the orderly shut-down and ends the process with code 0; Cancel lets the
// client go on without that channel.
#pragma once

#include "network_condition_boxes.h"

// Returns only when the user chose Cancel.
void AskAfterFailedConnects(NetworkConditionBox box);
