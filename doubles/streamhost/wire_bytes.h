// Reading and writing fixed-width numbers one byte at a time, so that neither the host's byte
// order nor structure packing matters: the client's own readers and writers.
#pragma once

#include "../../stream/control_packet.h"
