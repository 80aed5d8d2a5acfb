// The start-up probe against scripted decoder services, against failures of its platform
// calls, and against Wine's own DXVA2: the two flags it leaves, and nothing else left alive.
#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client_window.h"
#include "dxva2_modes.h"
#include "dxva2_platform.h"
#include "dxva2_test_support.h"
#include "fake_decoder_service.h"
#include "hardware_probe.h"
#include "platform_doubles.h"

namespace {

// Counts the blocks of the COM task allocator, with which every list a decoder service hands
// out is made and must be freed.
class TaskMemoryCounter : public IMallocSpy {
 public:
  // Registration can fail, for instance while another spy is registered, so the result is kept and
  // each case asserts it.
  TaskMemoryCounter() { registered_ = SUCCEEDED(CoRegisterMallocSpy(this)); }
  ~TaskMemoryCounter() {
    if (registered_) CoRevokeMallocSpy();
  }
  bool Registered() const { return registered_; }
  // Counts every non-null free since registration against every successful allocation, so 0 means
  // as many frees as allocations.
  long Outstanding() const { return allocated_ - freed_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Reference counts are constants because the counter lives on the stack and its scope, not COM,
  // ends it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The size is returned unchanged, so no header is added and block pointers pass through as they
  // are.
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  // A null block is a failed allocation and is not counted.
  void* STDMETHODCALLTYPE PostAlloc(void* block) override {
    if (block != nullptr) allocated_++;
    return block;
  }
  void* STDMETHODCALLTYPE PreFree(void* block, BOOL) override {
    if (block != nullptr) freed_++;
    return block;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  // A reallocation passes through and changes neither count.
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T size, void** newBlock, BOOL) override {
    *newBlock = block;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override { return block; }
  void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int result) override { return result; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

 private:
  bool registered_ = false;
  long allocated_ = 0, freed_ = 0;
};

// Only the GUID list differs from the default script; every scripted result keeps its default.
FakeServiceScript Lists(const std::vector<GUID>& guids) {
  FakeServiceScript script = DefaultFakeScript();
  script.guids = guids;
  return script;
}

struct ProbeCase {
  const char* name;
  FakeServiceScript script;
  PlatformFailure failure;
  bool wine;  // Wine's own decoder service instead of the fake
  int hwDecode;
  int result;
};

class ProbeTest : public ::testing::Test {
 protected:
  // g_mainWnd points at a fresh window for the test. TearDown clears it before destroying the
  // window, so the global never names a destroyed window.
  void SetUp() override {
    window_ = CreateDeviceWindow(false);
    g_mainWnd = window_;
  }
  void TearDown() override {
    // Restores the whole platform table, the decoder service included, so no later test inherits a
    // double or a fake.
    UseRealPlatform();
    g_mainWnd = nullptr;
    DestroyWindow(window_);
  }
  HWND window_ = nullptr;
};

// The table encodes this rule: g_hwDecode becomes 1 when H.264 E, H.264 F, the Intel H.264 mode or
// HEVC Main10 is offered. The probe returns 1 only when HEVC Main10 is offered. HEVC Main alone,
// any failed platform step and Wine's own service all give 0 for both.
TEST_F(ProbeTest, FlagsFollowTheOfferedDecodersAndNothingStaysAlive) {
  const GUID main = kDxva2ModeHEVC_VLD_Main, main10 = kDxva2ModeHEVC_VLD_Main10;
  const GUID e = kDxva2ModeH264_E, f = kDxva2ModeH264_F, intel = kDxva2ModeIntelH264;
  const GUID mpeg2 = kDxva2ModeMPEG2_VLD;
  // Two scripts that fail a step of the service: one fails fetching the GUID list, the other fails
  // getting the service itself.
  FakeServiceScript noGuids = DefaultFakeScript();
  noGuids.guidsResult = E_FAIL;
  FakeServiceScript noService = DefaultFakeScript();
  noService.serviceResult = E_NOINTERFACE;
  const ProbeCase cases[] = {
      {"HEVC Main with H.264 E: H.264 in hardware", Lists({main, e}), FAIL_NOTHING, false, 1, 0},
      {"HEVC Main10 alone", Lists({main10}), FAIL_NOTHING, false, 1, 1},
      {"HEVC Main10 behind H.264 decoders", Lists({e, f, intel, main10}), FAIL_NOTHING, false, 1, 1},
      {"H.264 F alone", Lists({f}), FAIL_NOTHING, false, 1, 0},
      {"Intel's H.264 alone", Lists({mpeg2, intel}), FAIL_NOTHING, false, 1, 0},
      {"HEVC Main alone counts for nothing", Lists({main}), FAIL_NOTHING, false, 0, 0},
      {"none of the four", Lists({mpeg2}), FAIL_NOTHING, false, 0, 0},
      {"an empty list", Lists({}), FAIL_NOTHING, false, 0, 0},
      {"the list cannot be had", noGuids, FAIL_NOTHING, false, 0, 0},
      {"no decoder service", noService, FAIL_NOTHING, false, 0, 0},
      {"CreateDevice fails", DefaultFakeScript(), FAIL_CREATE_DEVICE, false, 0, 0},
      {"no Direct3D object", DefaultFakeScript(), FAIL_DIRECT3DCREATE9, false, 0, 0},
      {"Wine's own answer", DefaultFakeScript(), FAIL_NOTHING, true, 0, 0},
  };
  // Each case gets its own counter, registered before the doubles are installed so every list the
  // probe receives is counted. The counter is revoked when the iteration ends, so the next case
  // can register a fresh one.
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TaskMemoryCounter lists;
    ASSERT_TRUE(lists.Registered());
    UsePlatformDoubles(c.failure);
    if (c.wine) {
      // Wine's case keeps the loader and Direct3D doubles but takes the decoder service from the
      // default platform table.
      g_dxva2Platform.getDecoderService = kDefaultDxva2Platform.getDecoderService;
    } else {
      UseFakeDecoderService(c.script);
    }
    // Seeds the flag with the opposite of the expected value, so a probe that never writes it
    // fails. For example, an expected 0 starts it at 1.
    g_hwDecode = 1 - c.hwDecode;  // the probe must set it either way
    EXPECT_EQ(ProbeDxva2Support(), c.result);
    EXPECT_EQ(g_hwDecode, c.hwDecode);
    EXPECT_EQ(lists.Outstanding(), 0) << "a list of the service was not freed";
    std::string detail;
    // NothingAlive reports in detail what was still held after the probe returned.
    EXPECT_TRUE(NothingAlive(&detail)) << detail;
  }
}

TEST_F(ProbeTest, OrderOfTheListNeverChangesTheOutcome) {
  const std::vector<GUID> guids = {kDxva2ModeMPEG2_VLD, kDxva2ModeHEVC_VLD_Main,
                                   kDxva2ModeH264_F, kDxva2ModeHEVC_VLD_Main10};
  // Every rotation, forwards and backwards: each GUID once first and once last.
  for (size_t turn = 0; turn < 2 * guids.size(); turn++) {
    // Turns 0 to 3 rotate the list left by the turn. Turns 4 to 7 reverse it first. For example,
    // turn 5 reverses it to {Main10, F, Main, MPEG2} and rotates by 1 to {F, Main, MPEG2, Main10}.
    std::vector<GUID> order = guids;
    if (turn >= guids.size()) std::reverse(order.begin(), order.end());
    std::rotate(order.begin(), order.begin() + turn % guids.size(), order.end());
    SCOPED_TRACE("order " + std::to_string(turn));
    UsePlatformDoubles(FAIL_NOTHING);
    UseFakeDecoderService(Lists(order));
    // Main10 is present, so the result is 1, and Main10 and F each set the flag.
    EXPECT_EQ(ProbeDxva2Support(), 1);
    EXPECT_EQ(g_hwDecode, 1);
    // With Main10 removed, F still sets the flag but the result drops to 0.
    order.erase(std::remove_if(order.begin(), order.end(),
                               [](const GUID& g) { return IsEqualGUID(g, kDxva2ModeHEVC_VLD_Main10); }),
                order.end());
    UseFakeDecoderService(Lists(order));
    EXPECT_EQ(ProbeDxva2Support(), 0);
    EXPECT_EQ(g_hwDecode, 1);
    std::string detail;
    // ASSERT ends the loop at the first order that leaves something alive.
    ASSERT_TRUE(NothingAlive(&detail)) << detail;
  }
}

}  // namespace
