// The stream core's readers of what the streaming host sends: video datagrams through the
// frame queue and the depacketizer (units submitted on the receive path, or queued for the
// decoder thread as the client's table asks), audio datagrams through the reorder queue, the
// handshake reply and the replies to special options.
#pragma once

#include "mutation_run.h"

extern const MutationReader kVideoDatagramReader;
extern const MutationReader kQueuedVideoDatagramReader;
extern const MutationReader kAudioDatagramReader;
extern const MutationReader kHandshakeReplyReader;
extern const MutationReader kSpecialOptionReplyReader;
