// One test per reader: the run over its mutated inputs finds nothing.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "mutation_run.h"

class MutationTest : public ::testing::TestWithParam<const MutationReader*> {};

// The reader's name as a test name: letters and digits only.
std::string MutationTestName(const ::testing::TestParamInfo<const MutationReader*>& info);
