// The streaming client's readers of outside data under mutated input: what its audio path,
// its settings file and its side channels take in.
#include <gtest/gtest.h>

#include "client_readers.h"
#include "mutation_test.h"

namespace {

const MutationReader* const kReaders[] = {
    &kAudioRingReader, &kSettingsFileReader, &kServerOperationReader, &kCursorPushReader,
};

INSTANTIATE_TEST_SUITE_P(Client, MutationTest, ::testing::ValuesIn(kReaders), MutationTestName);

}  // namespace
