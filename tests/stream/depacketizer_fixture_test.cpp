// Real encoder output through the depacketizer: every access unit of the committed fixtures,
// cut into 1008-byte payloads, must come out as one unit whose fragments join to the access
// unit byte for byte, with the key units marked and their parameter sets typed.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "depacketizer.h"
#include "depacketizer_harness.h"
#include "media_fixtures.h"

namespace {

// Buffer type each NAL unit type of a key unit's first packet gets.
uint32_t ExpectedBufferType(bool hevc, int nalType) {
  static const std::map<int, uint32_t> h264 = {{7, BUFFER_TYPE_SPS}, {8, BUFFER_TYPE_PPS}};
  static const std::map<int, uint32_t> hevcTypes = {
      {32, BUFFER_TYPE_VPS}, {33, BUFFER_TYPE_SPS}, {34, BUFFER_TYPE_PPS}};
  const std::map<int, uint32_t>& table = hevc ? hevcTypes : h264;
  auto found = table.find(nalType);
  return found == table.end() ? uint32_t(BUFFER_TYPE_PICDATA) : found->second;
}

struct FixtureCase {
  const char* stream;
  const char* index;
  bool hevc;
  bool plainFlags;  // start packets without the 8 extra header bytes
};

class DepacketizerFixtureTest : public DepacketizerTest,
                                public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(DepacketizerFixtureTest, EveryAccessUnitComesOutWholeAndTyped) {
  const FixtureCase& fixture = GetParam();
  std::vector<AccessUnit> units = LoadClip(fixture.stream, fixture.index);
  ASSERT_FALSE(units.empty()) << "fixture " << fixture.stream << " not found in " << FIXTURE_DIR;
  ASSERT_TRUE(units[0].key);

  for (const AccessUnit& unit : units) {
    uint32_t frameNumber = static_cast<uint32_t>(unit.number) + 1;
    FeedFrame(frameNumber, unit.bytes, 1008, fixture.plainFlags, 1000 + unit.number);
    // Taken after every frame, as the decoder thread would, so the queue never overflows.
    std::vector<UnitCopy> out = TakeQueuedUnits();
    ASSERT_EQ(1u, out.size()) << "access unit " << unit.number;
    const UnitCopy& copy = out[0];
    EXPECT_EQ(frameNumber, copy.frameNumber);
    EXPECT_EQ(unit.key ? 1u : 0u, copy.frameType) << "access unit " << unit.number;
    EXPECT_EQ(1000u + unit.number, copy.arrivalTime);
    EXPECT_EQ(unit.bytes.size(), copy.totalLength);
    ASSERT_TRUE(copy.Joined() == unit.bytes) << "access unit " << unit.number << " differs";

    if (unit.key) {
      // The first packet is split: one fragment per NAL unit that starts in it, each with its
      // start code; the remaining packets follow as one fragment each.
      size_t packets = (unit.bytes.size() + 1007) / 1008;
      ASSERT_GE(copy.fragments.size(), packets - 1 + unit.nalTypes.size());
      for (size_t n = 0; n < unit.nalTypes.size(); n++) {
        const Bytes& fragment = copy.fragments[n];
        ASSERT_GE(fragment.size(), 5u);
        EXPECT_EQ("00000001", ToHex(Bytes(fragment.begin(), fragment.begin() + 4)));
        EXPECT_EQ(ExpectedBufferType(fixture.hevc, unit.nalTypes[n]), copy.bufferTypes[n])
            << "access unit " << unit.number << " NAL " << n;
      }
    } else {
      EXPECT_EQ((unit.bytes.size() + 1007) / 1008, copy.fragments.size());
    }
  }
  EXPECT_EQ(0, DroppedFrameCount());
  EXPECT_FALSE(TakeIdrRequest());
  EXPECT_EQ(0, CountCoreLog("Network dropped an entire frame\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DepacketizerFixtureTest,
    ::testing::Values(FixtureCase{"testpattern_h264.264", "testpattern_h264.index.txt", false, false},
                      FixtureCase{"testpattern_h264.264", "testpattern_h264.index.txt", false, true},
                      FixtureCase{"testpattern_h264_1080p.264", "testpattern_h264_1080p.index.txt",
                                  false, false},
                      FixtureCase{"testpattern_hevc.265", "testpattern_hevc.index.txt", true, false},
                      FixtureCase{"testpattern_hevc.265", "testpattern_hevc.index.txt", true, true}));

// Joining a stream between key units: every frame up to the next key unit is dropped and
// counted, every fifth drop in a row asks for an IDR frame, and the key unit is the first
// unit handed on.
TEST_F(DepacketizerTest, FixtureJoinedMidStreamWaitsForTheNextKeyUnit) {
  std::vector<AccessUnit> units =
      LoadClip("testpattern_h264.264", "testpattern_h264.index.txt");
  ASSERT_GT(units.size(), 61u);
  ASSERT_TRUE(units[60].key);

  int idrRequests = 0;
  for (int n = 1; n < 60; n++) {
    FeedFrame(static_cast<uint32_t>(n), units[n].bytes);
    EXPECT_TRUE(TakeQueuedUnits().empty()) << "access unit " << n;
    idrRequests += TakeIdrRequest() ? 1 : 0;
  }
  EXPECT_EQ(59, DroppedFrameCount());
  EXPECT_EQ(59 / 5, idrRequests);
  EXPECT_EQ(59 / 5, CountCoreLog("Reached consecutive drop limit\n"));

  FeedFrame(60, units[60].bytes);
  FeedFrame(61, units[61].bytes);
  std::vector<UnitCopy> out = TakeQueuedUnits();
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(60u, out[0].frameNumber);
  EXPECT_EQ(1u, out[0].frameType);
  EXPECT_TRUE(out[0].Joined() == units[60].bytes);
  EXPECT_EQ(0u, out[1].frameType);
  EXPECT_TRUE(out[1].Joined() == units[61].bytes);
  EXPECT_EQ(59, DroppedFrameCount());
}

}  // namespace
