/*
 * Receive-buffer allocator, malloc by default so free releases every buffer.
 */
#include "receive_buffers.h"

#include <stdlib.h>

const ReceiveBufferMemory kDefaultReceiveBufferMemory = {malloc};
ReceiveBufferMemory g_receiveBufferMemory = kDefaultReceiveBufferMemory;
