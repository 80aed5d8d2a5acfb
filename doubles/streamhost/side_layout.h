// The side channels' byte layout, from the client's own header (stream/side_channel_packet.h),
// so the double reads and answers exactly the bytes the client writes and reads.
#pragma once

#include "../../stream/side_channel_packet.h"
