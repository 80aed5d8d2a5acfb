/*
 * Turns each reader into one parameterized test. A reader passes when RunMutationReader fed it at
 * least one input and counted no finding. Each finding kept in the result fails the test on its
 * own line, with the seed and mutations that remake it.
 */
#include "mutation_test.h"

#include <ctype.h>

TEST_P(MutationTest, NothingFound) {
  const MutationReader& reader = *GetParam();
  MutationResult result = RunMutationReader(reader);
  EXPECT_GT(result.inputs, 0u);
  for (const MutationFinding& finding : result.findings) {
    ADD_FAILURE() << reader.name << " input " << finding.index << " (seed 0x" << std::hex << finding.seed
                  << std::dec << ", " << finding.mutations << "): " << finding.what << "\n  " << finding.input;
  }
  EXPECT_EQ(result.findingCount, 0u);
}

std::string MutationTestName(const ::testing::TestParamInfo<const MutationReader*>& info) {
  std::string name;
  bool upper = true;
  // Letters and digits are kept and the rest dropped. Each dropped run capitalizes the next
  // letter, so "video datagrams, queued units" becomes VideoDatagramsQueuedUnits.
  for (const char* c = info.param->name; *c != '\0'; ++c) {
    if (isalnum(static_cast<unsigned char>(*c))) {
      name += upper ? static_cast<char>(toupper(static_cast<unsigned char>(*c))) : *c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}
