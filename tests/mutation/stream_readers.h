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

// The audio row's parts, for rows that take the payloads further (the client's audio path):
// every payload the core hands on, checked to be bytes received, goes on to the sink's
// `take`; `afterDatagram` runs after each datagram and `afterInput` after the input's last,
// `reset` with the row's reset.
struct AudioPayloadSink {
  void (*take)(const unsigned char* payload, int length, unsigned short sequence, MutationFeed& feed);
  void (*afterDatagram)(MutationFeed& feed);
  void (*afterInput)(MutationFeed& feed);
  void (*reset)();
};
void BeginAudioDatagramsInto(const AudioPayloadSink* sink);
void EndAudioDatagrams();
void ResetAudioDatagrams();
std::vector<ChunkedInput> AudioDatagramCorpus();
MutationShape AudioDatagramShape();
void FeedAudioDatagrams(const ChunkedInput& input, MutationFeed& feed);
