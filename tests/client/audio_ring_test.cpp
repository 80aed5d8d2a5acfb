// The audio rings: full at 999, order kept across the wrap, an empty ring by its indexes, slots
// that a payload does not fit, the renderer table that fills the packet ring, and one writer
// and one reader on two threads.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <thread>
#include <vector>

#include "audio_renderer.h"
#include "audio_rings.h"
#include "log_file.h"
#include "log_fixture.h"
#include "pw_ring.h"

namespace {

// Rings are a megabyte each: tests keep theirs on the heap.
std::unique_ptr<PwRing> NewRing() {
  // The whole ring, padding and slot bytes included, is zeroed, so the later memcmp of entire
  // rings compares known bytes.
  std::unique_ptr<PwRing> ring(new PwRing);
  memset(ring.get(), 0, sizeof(PwRing));
  ResetPwRing(ring.get());
  return ring;
}

// Bytes follow from the number and the index, so a reader can rebuild what a writer put. For
// number 2 and index 3: 2·31 + 3·7 = 83.
std::vector<uint8_t> Payload(uint32_t number, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; i++) bytes[i] = static_cast<uint8_t>(number * 31 + i * 7);
  return bytes;
}

// The ring counts as full at PW_RING_SLOTS − 1 entries, 999 here, with one slot left unused.
TEST(PwRingTest, FullAt999SlotsAndThePutBeyondChangesNothing) {
  auto ring = NewRing();
  for (uint32_t i = 0; i < PW_RING_SLOTS - 1; i++) {
    std::vector<uint8_t> bytes = Payload(i, 10);
    ASSERT_EQ(0, PutPwRingBuffer(ring.get(), bytes.data(), 10, i)) << "put " << i;
  }
  EXPECT_EQ(GetPwRingCount(ring.get()), 999);
  EXPECT_EQ(GetPwRingUnuseBuffer(ring.get()), nullptr);

  // Both the refused put and a commit on a full ring must leave every byte of the ring as it was.
  PwRing before;
  memcpy(&before, ring.get(), sizeof before);
  std::vector<uint8_t> more = Payload(999, 10);
  EXPECT_EQ(-1, PutPwRingBuffer(ring.get(), more.data(), 10, 999));
  CommitPwRingBuffer(ring.get());
  EXPECT_EQ(0, memcmp(&before, ring.get(), sizeof before)) << "a full ring changed";

  // Releasing one entry frees one slot, so the put goes through and the count is back at 999.
  ReleasePwRingBuffer(ring.get());
  EXPECT_EQ(0, PutPwRingBuffer(ring.get(), more.data(), 10, 999));
  EXPECT_EQ(GetPwRingCount(ring.get()), 999);
}

TEST(PwRingTest, WrapAroundKeepsTheOrder) {
  auto ring = NewRing();
  // Fill and drain in uneven batches, so that both indexes pass 999 several times at
  // different places.
  uint32_t put = 0, taken = 0;
  for (int round = 0; round < 12; round++) {
    // The batches are 1, 374, 747, 122 and so on, always at most 998, so a put never meets a full
    // ring.
    int batch = 1 + (round * 373) % 998;
    for (int i = 0; i < batch; i++, put++) {
      // Lengths run through 1..PW_RING_SLOT_BYTES, so whole-slot payloads wrap too.
      std::vector<uint8_t> bytes = Payload(put, 1 + put % PW_RING_SLOT_BYTES);
      ASSERT_EQ(0, PutPwRingBuffer(ring.get(), bytes.data(), static_cast<int>(bytes.size()), put));
    }
    while (PwRingSlot* slot = GetPwRingBuffer(ring.get())) {
      std::vector<uint8_t> expected = Payload(taken, 1 + taken % PW_RING_SLOT_BYTES);
      ASSERT_EQ(slot->tag, taken);
      ASSERT_EQ(slot->length, expected.size());
      ASSERT_EQ(0, memcmp(slot->data, expected.data(), expected.size())) << "slot " << taken;
      ReleasePwRingBuffer(ring.get());
      taken++;
    }
    EXPECT_EQ(GetPwRingCount(ring.get()), 0);
  }
  EXPECT_EQ(put, taken);
  EXPECT_GT(put, 3u * PW_RING_SLOTS);
}

// The count claims five entries, but equal indexes make the ring empty. Get returns nothing, and
// Release moves neither the index nor the count.
TEST(PwRingTest, EmptyByItsIndexesWhateverTheCountSays) {
  auto ring = NewRing();
  ring->count = 5;
  ring->readIndex = ring->writeIndex = 417;
  EXPECT_EQ(GetPwRingBuffer(ring.get()), nullptr);
  ReleasePwRingBuffer(ring.get());
  EXPECT_EQ(ring->readIndex, 417);
  EXPECT_EQ(ring->count, 5);
}

TEST(PwRingTest, PayloadsThatDoNotFitASlotAreRefused) {
  struct Case {
    const char* name;
    int length;
    bool withData;
    int result;
  } cases[] = {
      {"a whole slot", PW_RING_SLOT_BYTES, true, 0},
      {"one byte past the slot", PW_RING_SLOT_BYTES + 1, true, -1},
      {"far past it", 70000, true, -1},
      {"a negative length", -1, true, -1},
      {"nothing, as a loss marker", 0, false, 0},
      {"no data for a length", 8, false, -1},
  };
  std::vector<uint8_t> big(70000, 0x5a);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ring = NewRing();
    // Any copy longer than a slot would overwrite this marker.
    ring->slots[1].data[0] = 0x11;  // the slot behind the first one
    EXPECT_EQ(c.result, PutPwRingBuffer(ring.get(), c.withData ? big.data() : nullptr, c.length, 9));
    // Only a successful put adds an entry. A zero length with no data counts as a success.
    EXPECT_EQ(GetPwRingCount(ring.get()), c.result == 0 ? 1 : 0);
    EXPECT_EQ(ring->slots[1].data[0], 0x11) << "written past the slot";
  }
}

// Works on the global packet ring, which TearDown empties so the next test starts with it clear.
class RendererTableTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    PrepareAudioRings();
  }
  void TearDown() override {
    ResetPwRing(&g_audioPacketRing);
    LogFileTest::TearDown();
  }
};

TEST_F(RendererTableTest, SubmitFillsThePacketRingAndNothingElse) {
  ASSERT_EQ(InitLogFile(), 1);
  const AudioRendererCallbacks table = g_clientAudioCallbacks;
  EXPECT_EQ(table.capabilities, 0) << "payloads come from the core's decoder thread";
  // The callbacks are called in the order init, start, submit, stop, cleanup.
  table.init(1, 2, 3, 4);
  table.start();
  std::vector<uint8_t> payload = Payload(7, 120);
  table.submitPacket(payload.data(), 120, 65535);
  table.submitPacket(nullptr, 0, 3);  // packets missing before 3
  table.stop();
  table.cleanup();

  // Each slot's tag is the submit's third argument; 65535 is the largest unsigned short.
  ASSERT_EQ(GetPwRingCount(&g_audioPacketRing), 2);
  PwRingSlot* slot = GetPwRingBuffer(&g_audioPacketRing);
  EXPECT_EQ(slot->tag, 65535u);
  ASSERT_EQ(slot->length, 120u);
  EXPECT_EQ(0, memcmp(slot->data, payload.data(), 120));
  ReleasePwRingBuffer(&g_audioPacketRing);
  slot = GetPwRingBuffer(&g_audioPacketRing);
  EXPECT_EQ(slot->tag, 3u);
  EXPECT_EQ(slot->length, 0u);
  ReleasePwRingBuffer(&g_audioPacketRing);
  EXPECT_EQ(GetPwRingCount(&g_audioPcmRing), 0) << "nothing is decoded on the caller's thread";

  std::string log = CurrentLogContents();
  // Only the presence of each callback's line is checked, not the order of the lines.
  for (const char* text : {"callback5", "callback1", "callback2", "callback3"}) {
    EXPECT_NE(log.find(std::string(".") + text + "\r\n"), std::string::npos) << text;
  }
}

TEST_F(RendererTableTest, AFullRingDropsThePayloadAndAnOversizedOneIsNeverCopied) {
  std::vector<uint8_t> payload = Payload(1, 50);
  for (int i = 0; i < PW_RING_SLOTS - 1; i++) {
    g_clientAudioCallbacks.submitPacket(payload.data(), 50, static_cast<unsigned short>(i));
  }
  ASSERT_EQ(GetPwRingCount(&g_audioPacketRing), 999);
  // The ring is a megabyte, so its snapshot goes on the heap too.
  std::unique_ptr<PwRing> before(new PwRing);
  memcpy(before.get(), &g_audioPacketRing, sizeof(PwRing));
  g_clientAudioCallbacks.submitPacket(payload.data(), 50, 999);
  EXPECT_EQ(0, memcmp(before.get(), &g_audioPacketRing, sizeof(PwRing)));

  ResetPwRing(&g_audioPacketRing);
  std::vector<uint8_t> oversized(PW_RING_SLOT_BYTES + 200, 0x77);
  g_clientAudioCallbacks.submitPacket(oversized.data(), static_cast<int>(oversized.size()), 1);
  EXPECT_EQ(GetPwRingCount(&g_audioPacketRing), 0);
  // slots[1] still holds a byte of an earlier Payload(1, 50) put (31), not 0x77.
  EXPECT_NE(g_audioPacketRing.slots[1].data[0], 0x77) << "copied past the slot";
}

// One writer thread and one reader thread, as the core's decoder thread and AudioDecodeProc:
// every packet arrives once, in order, whole; half of them through the in-place writer path.
TEST(PwRingTest, TwoThreadsEveryPacketOnceInOrderWhole) {
  auto ring = NewRing();
  // 300000 packets wrap a 1000-slot ring hundreds of times.
  const uint32_t kPackets = 300000;
  std::thread writer([&] {
    for (uint32_t i = 0; i < kPackets;) {
      size_t length = 1 + (i * 13) % PW_RING_SLOT_BYTES;
      std::vector<uint8_t> bytes = Payload(i, length);
      // Even packets go through PutPwRingBuffer. Odd ones take a free slot, fill it, and only then
      // commit it.
      if (i % 2 == 0) {
        if (PutPwRingBuffer(ring.get(), bytes.data(), static_cast<int>(length), i) != 0) {
          // If the ring is full, the thread yields and retries the same packet; i is not advanced.
          SwitchToThread();
          continue;
        }
      } else {
        PwRingSlot* slot = GetPwRingUnuseBuffer(ring.get());
        if (slot == nullptr) {
          SwitchToThread();
          continue;
        }
        memcpy(slot->data, bytes.data(), length);
        slot->length = static_cast<uint32_t>(length);
        slot->tag = i;
        CommitPwRingBuffer(ring.get());
      }
      i++;
    }
  });
  // Mismatches are counted rather than asserted. An ASSERT would return while the writer thread is
  // still joinable, and destroying a joinable std::thread calls std::terminate.
  uint32_t next = 0, bad = 0;
  while (next < kPackets) {
    PwRingSlot* slot = GetPwRingBuffer(ring.get());
    if (slot == nullptr) {
      SwitchToThread();
      continue;
    }
    size_t length = 1 + (next * 13) % PW_RING_SLOT_BYTES;
    std::vector<uint8_t> expected = Payload(next, length);
    if (slot->tag != next || slot->length != length ||
        memcmp(slot->data, expected.data(), length) != 0) {
      bad++;
    }
    ReleasePwRingBuffer(ring.get());
    next++;
  }
  // Join first, so the final checks see the ring after the writer has finished.
  writer.join();
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(GetPwRingBuffer(ring.get()), nullptr);
  EXPECT_EQ(GetPwRingCount(ring.get()), 0);
}

}  // namespace
