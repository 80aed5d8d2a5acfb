// The remote-desktop client's readers of outside files under mutated input.
#include <gtest/gtest.h>

#include "mutation_test.h"
#include "ostra_readers.h"

namespace {

const MutationReader* const kReaders[] = {&kSlotSettingsReader, &kLanguageFileReader, &kStoredPasswordReader};

INSTANTIATE_TEST_SUITE_P(Ostra, MutationTest, ::testing::ValuesIn(kReaders), MutationTestName);

}  // namespace
