// The block cache behind the depacketizer's default memory: blocks come back across frames
// instead of from the heap, the cache never holds more than its bound, blocks freed on another
// thread return safely, and a drain (the depacketizer's cleanup) gives every block back. The
// pool's heap is counted here, so "gives back" means the heap saw every block again.
#include <windows.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "depacketizer.h"
#include "depacketizer_harness.h"
#include "fragment_pool.h"
#include "rtp_packet.h"
#include "video_packet.h"
#include "video_stream.h"

namespace {

// --- A counted heap, safe for several threads.
std::atomic<long> g_heapLive(0);
std::atomic<long> g_heapAllocations(0);
std::atomic<bool> g_heapRefuses(false);

void* CountingHeapAllocate(size_t size) {
  if (g_heapRefuses) return nullptr;
  void* block = malloc(size);
  if (block != nullptr) {
    g_heapLive++;
    g_heapAllocations++;
  }
  return block;
}

void CountingHeapRelease(void* block) {
  g_heapLive--;
  free(block);
}

void ResetHeapCounts() {
  g_heapLive = 0;
  g_heapAllocations = 0;
  g_heapRefuses = false;
}

const FragmentPoolHeap kCountingHeap = {CountingHeapAllocate, CountingHeapRelease};

const size_t kCapacity = 1012;

// Blocks waiting in the cache; only meaningful while no other thread uses the pool.
LONG FragmentPoolCachedBlocks(FragmentPool* pool) {
  LONG count = QueryDepthSList(&pool->released);
  for (PSLIST_ENTRY link = pool->spare; link != nullptr; link = link->Next) count++;
  return count;
}

class FragmentPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetHeapCounts(); }
  void TearDown() override {
    FragmentPoolDrain(&pool_);
    EXPECT_EQ(0, g_heapLive.load()) << "blocks never went back to the heap";
    EXPECT_EQ(0, pool_.foreignReleases);
  }
  void Init(LONG maxBlocks) {
    pool_ = FragmentPool FRAGMENT_POOL_INITIALIZER(kCapacity, maxBlocks, CountingHeapAllocate,
                                                   CountingHeapRelease);
  }
  // `count` blocks of `size`, each filled to the brim with its own byte.
  std::vector<uint8_t*> Take(int count, size_t size) {
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < count; i++) {
      uint8_t* block = static_cast<uint8_t*>(FragmentPoolAllocate(&pool_, size));
      EXPECT_NE(nullptr, block);
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % MEMORY_ALLOCATION_ALIGNMENT);
      memset(block, i + 1, size);
      blocks.push_back(block);
    }
    return blocks;
  }
  void Give(const std::vector<uint8_t*>& blocks) {
    for (uint8_t* block : blocks) FragmentPoolRelease(&pool_, block);
  }
  FragmentPool pool_;
};

TEST_F(FragmentPoolTest, BlocksOfLaterFramesAreTheBlocksOfEarlierOnes) {
  Init(64);
  std::vector<uint8_t*> first = Take(20, kCapacity);
  for (int i = 0; i < 20; i++) {
    ASSERT_EQ(std::vector<uint8_t>(kCapacity, i + 1), std::vector<uint8_t>(first[i], first[i] + kCapacity))
        << "block " << i << " overlaps another";
  }
  Give(first);
  EXPECT_EQ(20, FragmentPoolCachedBlocks(&pool_));

  // Smaller requests are served by the same full-size blocks.
  for (int frame = 0; frame < 5; frame++) {
    std::vector<uint8_t*> again = Take(20, frame % 2 == 0 ? 1 : kCapacity);
    EXPECT_EQ(std::set<uint8_t*>(first.begin(), first.end()),
              std::set<uint8_t*>(again.begin(), again.end()));
    Give(again);
  }
  EXPECT_EQ(20, g_heapAllocations.load()) << "only the first frame went to the heap";
}

TEST_F(FragmentPoolTest, LargerRequestsGoToTheHeapAndStraightBack) {
  Init(64);
  std::vector<uint8_t*> large = Take(3, kCapacity + 1);
  EXPECT_EQ(3, g_heapLive.load());
  Give(large);
  EXPECT_EQ(0, g_heapLive.load());
  EXPECT_EQ(0, FragmentPoolCachedBlocks(&pool_));
  EXPECT_EQ(nullptr, FragmentPoolAllocate(&pool_, SIZE_MAX)) << "no wrap-around of the size";
}

TEST_F(FragmentPoolTest, TheCacheHoldsNoMoreThanItsBound) {
  Init(8);
  std::vector<uint8_t*> blocks = Take(20, 100);
  EXPECT_EQ(20, g_heapLive.load());
  Give(blocks);
  EXPECT_EQ(8, FragmentPoolCachedBlocks(&pool_));
  EXPECT_EQ(8, g_heapLive.load()) << "the extras went back to the heap";

  blocks = Take(20, 100);
  EXPECT_EQ(20 + 12, g_heapAllocations.load()) << "the 8 cached blocks were used again";
  Give(blocks);
  EXPECT_EQ(8, FragmentPoolCachedBlocks(&pool_));
}

TEST_F(FragmentPoolTest, ARefusingHeapGivesNullAndLeavesThePoolWhole) {
  Init(2);
  g_heapRefuses = true;
  EXPECT_EQ(nullptr, FragmentPoolAllocate(&pool_, 10));
  EXPECT_EQ(nullptr, FragmentPoolAllocate(&pool_, kCapacity + 10));
  g_heapRefuses = false;
  // The refusal took no place of the bound: two blocks can still be cached.
  Give(Take(2, 10));
  EXPECT_EQ(2, FragmentPoolCachedBlocks(&pool_));
}

TEST_F(FragmentPoolTest, ASecondReleaseIsCountedAndNeverCachedTwice) {
  Init(8);
  uint8_t* block = Take(1, 10)[0];
  FragmentPoolRelease(&pool_, block);
  FragmentPoolRelease(&pool_, block);
  EXPECT_EQ(1, pool_.foreignReleases);
  EXPECT_EQ(1, FragmentPoolCachedBlocks(&pool_));
  std::vector<uint8_t*> two = Take(2, 10);
  EXPECT_NE(two[0], two[1]);
  Give(two);
  pool_.foreignReleases = 0;
}

TEST_F(FragmentPoolTest, DrainGivesEveryBlockBackAndThePoolGoesOn) {
  Init(16);
  std::vector<uint8_t*> cached = Take(10, 10);
  std::vector<uint8_t*> late = Take(3, 10);
  Give(cached);
  FragmentPoolDrain(&pool_);
  EXPECT_EQ(0, FragmentPoolCachedBlocks(&pool_));
  EXPECT_EQ(3, g_heapLive.load()) << "only the blocks still in use remain";

  // Blocks released after the drain are cached again, and the bound still counts them.
  Give(late);
  EXPECT_EQ(3, FragmentPoolCachedBlocks(&pool_));
  Give(Take(20, 10));
  EXPECT_EQ(16, FragmentPoolCachedBlocks(&pool_));
  FragmentPoolDrain(&pool_);
  EXPECT_EQ(0, g_heapLive.load());
}

// One thread allocates, as the receive thread does; two others check and free, as the decoder
// thread does (and, in the depacketizer, the receive thread's own drops).
TEST_F(FragmentPoolTest, BlocksFreedOnOtherThreadsComeBackWhole) {
  const LONG kMaxBlocks = 256;
  const long kBlocks = 300000;
  const size_t kInFlight = 200;
  Init(kMaxBlocks);
  std::mutex mutex;
  std::deque<uint8_t*> handed;
  std::atomic<bool> allocating(true);
  std::atomic<long> wrong(0);
  std::atomic<long> freed(0);

  auto release = [&] {
    for (;;) {
      uint8_t* block = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!handed.empty()) {
          block = handed.front();
          handed.pop_front();
        }
      }
      if (block == nullptr) {
        if (!allocating) {
          std::lock_guard<std::mutex> lock(mutex);
          if (handed.empty()) return;
        }
        SwitchToThread();
        continue;
      }
      // Each block carries its length and its own byte throughout.
      size_t length;
      memcpy(&length, block, sizeof(length));
      for (size_t i = sizeof(length); i < length; i++) {
        if (block[i] != static_cast<uint8_t>(length)) {
          wrong++;
          break;
        }
      }
      FragmentPoolRelease(&pool_, block);
      freed++;
    }
  };
  std::thread first(release);
  std::thread second(release);
  for (long n = 0; n < kBlocks; n++) {
    // Mostly datagram-sized, now and then larger than a block.
    size_t length = n % 97 == 0 ? kCapacity + 200 : 16 + static_cast<size_t>(n * 13 % (kCapacity - 16));
    uint8_t* block = static_cast<uint8_t*>(FragmentPoolAllocate(&pool_, length));
    if (block == nullptr) {
      ADD_FAILURE() << "allocation " << n << " failed";
      break;
    }
    memcpy(block, &length, sizeof(length));
    memset(block + sizeof(length), static_cast<uint8_t>(length), length - sizeof(length));
    // Keeps the blocks in flight below the bound, as the decode-unit queue's bound does.
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (handed.size() < kInFlight) {
          handed.push_back(block);
          break;
        }
      }
      SwitchToThread();
    }
  }
  allocating = false;
  first.join();
  second.join();

  EXPECT_EQ(kBlocks, freed.load());
  EXPECT_EQ(0, wrong.load()) << "a block was handed out twice";
  EXPECT_LE(FragmentPoolCachedBlocks(&pool_), kMaxBlocks);
  EXPECT_EQ(FragmentPoolCachedBlocks(&pool_), g_heapLive.load()) << "only cached blocks are live";
  // Every block beyond the in-flight ones came from the cache, except the large ones.
  EXPECT_LE(g_heapAllocations.load(), kMaxBlocks + kBlocks / 97 + 1);
}

// --- The depacketizer's own pool, behind the default memory table.

const size_t kLargestDatagramPayload = VIDEO_DATAGRAM_CAPACITY - RTP_HEADER_LENGTH - VIDEO_PAYLOAD_OFFSET;

class DepacketizerPoolTest : public DepacketizerTest {
 protected:
  void SetUp() override {
    DepacketizerTest::SetUp();
    UseDefaultMemory();
    // Whatever earlier tests left cached came from the plain heap; it goes back there.
    FragmentPoolDrain(&g_depacketizerPool);
    ResetHeapCounts();
    savedHeap_ = g_depacketizerPool.heap;
    g_depacketizerPool.heap = kCountingHeap;
  }
  void TearDown() override {
    DepacketizerTest::TearDown();  // cleans the depacketizer up
    EXPECT_EQ(0, g_heapLive.load()) << "the cleanup left blocks behind";
    EXPECT_EQ(0, g_depacketizerPool.foreignReleases);
    g_depacketizerPool.heap = savedHeap_;
  }
  FragmentPoolHeap savedHeap_;
};

Bytes FrameOfDatagrams(uint32_t frame, int datagrams) {
  Bytes bytes = frame % 8 == 1 ? KeyFrame(static_cast<uint8_t>(frame))
                               : PredictedFrame(static_cast<uint8_t>(frame));
  bytes.resize(kLargestDatagramPayload * datagrams, static_cast<uint8_t>(frame | 1));
  return bytes;
}

TEST_F(DepacketizerPoolTest, FramesReuseTheBlocksOfEarlierFramesAcrossThreads) {
  const uint32_t kFrames = 600;
  const int kDatagrams = 12;
  std::atomic<int> wrong(0);
  std::atomic<int> handedOn(0);
  std::thread decoder([&] {
    void* data = nullptr;
    while (BlockingQueueWait(&g_decodeUnitQueue, &data) == BLOCKING_QUEUE_OK) {
      DecodeUnit* unit = static_cast<DecodeUnit*>(data);
      UnitCopy copy = CopyUnit(unit);
      if (copy.Joined() != FrameOfDatagrams(copy.frameNumber, kDatagrams)) wrong++;
      FreeDecodeUnit(unit);
      handedOn++;
    }
  });
  for (uint32_t frame = 1; frame <= kFrames; frame++) {
    FeedFrame(frame, FrameOfDatagrams(frame, kDatagrams), kLargestDatagramPayload);
  }
  // Let the decoder take everything, so that every block is back when the counts are read.
  for (int waited = 0; waited < 5000 && g_decodeUnitQueue.size > 0; waited++) Sleep(1);
  ShutdownDecodeUnitQueue();
  decoder.join();

  EXPECT_EQ(0, wrong.load());
  EXPECT_GT(handedOn.load(), 0);
  // No more blocks than the fragments and units of the frames that can be in flight at once:
  // the queued ones, the one being gathered and the one the decoder holds (a key frame's first
  // datagram splits into three fragments, and each frame has its unit).
  const long inFlight = (DECODE_UNIT_QUEUE_BOUND + 2) * (kDatagrams + 3);
  EXPECT_LE(g_heapAllocations.load(), inFlight);
  EXPECT_GT(FragmentPoolCachedBlocks(&g_depacketizerPool), 0);
  EXPECT_EQ(FragmentPoolCachedBlocks(&g_depacketizerPool), g_heapLive.load());
}

// Payloads beyond one datagram never come from the network, but the depacketizer takes them:
// they are served by the heap and given back to it with their unit.
TEST_F(DepacketizerPoolTest, FragmentsLargerThanADatagramGoToTheHeapAndBack) {
  FeedFrame(1, KeyFrame(0x11));
  TakeQueuedUnits();
  const long cached = FragmentPoolCachedBlocks(&g_depacketizerPool);
  Bytes large(3 * kLargestDatagramPayload, 0x5A);
  Bytes predicted = PredictedFrame(0x12);
  large.insert(large.begin(), predicted.begin(), predicted.end());
  FeedFrame(2, large, large.size());
  EXPECT_EQ(cached + 1, g_heapLive.load()) << "one heap block for the large fragment";
  std::vector<UnitCopy> units = TakeQueuedUnits();
  ASSERT_EQ(1u, units.size());
  EXPECT_EQ(large, units[0].Joined());
  EXPECT_EQ(cached, g_heapLive.load());
  EXPECT_EQ(cached, FragmentPoolCachedBlocks(&g_depacketizerPool));
}

}  // namespace
