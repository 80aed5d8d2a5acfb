// The installer's readers of outside files under mutated input.
#include <gtest/gtest.h>

#include "installer_readers.h"
#include "mutation_test.h"

namespace {

const MutationReader* const kReaders[] = {&kResourceListReader, &kLayoutReader, &kWindowedLayoutReader,
                                           &kConfigFileReader};

INSTANTIATE_TEST_SUITE_P(Installer, MutationTest, ::testing::ValuesIn(kReaders), MutationTestName);

}  // namespace
