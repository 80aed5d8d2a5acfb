// The streaming client's readers of outside data under mutated input: what the streaming
// host sends and the launcher's record.
#include <gtest/gtest.h>

#include "launch_data_reader.h"
#include "mutation_test.h"
#include "stream_readers.h"

namespace {

const MutationReader* const kReaders[] = {
    &kVideoDatagramReader, &kQueuedVideoDatagramReader, &kAudioDatagramReader, &kHandshakeReplyReader,
    &kSpecialOptionReplyReader, &kLaunchDataReader,
};

INSTANTIATE_TEST_SUITE_P(Stream, MutationTest, ::testing::ValuesIn(kReaders), MutationTestName);

}  // namespace
