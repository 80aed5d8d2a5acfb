// The DXVA2 module's set-up and teardown on Wine's real Direct3D 9 device with the fake decoder
// service: which mode and configuration it chooses, the surfaces it makes, every failure on the
// way, and what is left alive afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/dxva2.h>
#include <libavutil/mem.h>
}

#include "dxva2_modes.h"
#include "dxva2_platform.h"
#include "dxva2_test_support.h"
#include "fake_decoder_service.h"
#include "ffmpeg_dxva2.h"
#include "platform_doubles.h"

namespace {

// NV12 is the only output format the cases accept. A mode that offers only YV12 is passed over,
// and when every mode offers only YV12 no decoder is made.
const D3DFORMAT kNV12 = static_cast<D3DFORMAT>(D3DFMT_NV12_FOURCC);
const D3DFORMAT kYV12 = static_cast<D3DFORMAT>(MAKEFOURCC('Y', 'V', '1', '2'));

// Turns a GUID into a readable label so that a wrong mode choice prints names in the failure
// message. Any GUID missing from the table becomes "other", and two such GUIDs compare equal here,
// so the exact check is done separately with IsEqualGUID.
std::string GuidName(const GUID& guid) {
  struct Named {
    const GUID* guid;
    const char* name;
  };
  static const Named kNames[] = {
      {&kDxva2ModeH264_F, "H.264 F"},       {&kDxva2ModeH264_E, "H.264 E"},
      {&kDxva2ModeIntelH264, "Intel H.264"}, {&kDxva2ModeHEVC_VLD_Main, "HEVC Main"},
      {&kDxva2ModeHEVC_VLD_Main10, "HEVC Main10"}, {&kDxva2ModeMPEG2_VLD, "MPEG-2"},
  };
  for (const Named& n : kNames) {
    if (IsEqualGUID(*n.guid, guid)) return n.name;
  }
  return "other";
}

// Each test starts with a device window, platform doubles that fail nothing, the fake service on
// its default script and an empty record. TearDown switches back to the real platform and lifts
// any allocation limit a test left lowered.
class Dxva2SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateDeviceWindow(false);
    UsePlatformDoubles(FAIL_NOTHING);
    UseFakeDecoderService(DefaultFakeScript());
    ClearFakeDxva2Record();
  }
  void TearDown() override {
    UseRealPlatform();
    av_max_alloc(INT_MAX);
    DestroyWindow(window_);
  }
  // The end of every case: nothing of the module may be alive any more.
  void ExpectNothingAlive() {
    std::string detail;
    EXPECT_TRUE(NothingAlive(&detail)) << detail;
  }
  HWND window_ = nullptr;
};

// --- Which decoder, which output format.

struct Offer {
  GUID guid;
  std::vector<D3DFORMAT> formats;  // empty: the device cannot tell
};

struct ModeCase {
  const char* name;
  AVCodecID codec;
  std::vector<Offer> offers;
  const GUID* chosen;  // null: no decoder, software decoding
};

// Each case offers its modes in the listed order. The expected choice often sits later in the list
// than a rival, so the result shows preference order rather than offer order.
TEST_F(Dxva2SetupTest, ModeChoiceFollowsThePreferences) {
  const ModeCase cases[] = {
      {"H.264 F before E", AV_CODEC_ID_H264,
       {{kDxva2ModeH264_E, {kNV12}}, {kDxva2ModeH264_F, {kNV12}}}, &kDxva2ModeH264_F},
      {"H.264 E before Intel's", AV_CODEC_ID_H264,
       {{kDxva2ModeIntelH264, {kNV12}}, {kDxva2ModeH264_E, {kYV12, kNV12}}}, &kDxva2ModeH264_E},
      {"H.264 F only with YV12: E with NV12", AV_CODEC_ID_H264,
       {{kDxva2ModeH264_F, {kYV12}}, {kDxva2ModeH264_E, {kNV12}}}, &kDxva2ModeH264_E},
      {"H.264 F whose formats cannot be had: E", AV_CODEC_ID_H264,
       {{kDxva2ModeH264_F, {}}, {kDxva2ModeH264_E, {kNV12}}}, &kDxva2ModeH264_E},
      {"only YV12 for every H.264 mode: none", AV_CODEC_ID_H264,
       {{kDxva2ModeH264_F, {kYV12}}, {kDxva2ModeH264_E, {kYV12}}}, nullptr},
      {"only HEVC modes for H.264: none", AV_CODEC_ID_H264,
       {{kDxva2ModeHEVC_VLD_Main, {kNV12}}}, nullptr},
      {"HEVC Main before Main10", AV_CODEC_ID_HEVC,
       {{kDxva2ModeHEVC_VLD_Main10, {kNV12}}, {kDxva2ModeHEVC_VLD_Main, {kNV12}}},
       &kDxva2ModeHEVC_VLD_Main},
      {"HEVC Main10 alone", AV_CODEC_ID_HEVC, {{kDxva2ModeHEVC_VLD_Main10, {kNV12}}},
       &kDxva2ModeHEVC_VLD_Main10},
      {"an H.264 mode for HEVC: none", AV_CODEC_ID_HEVC, {{kDxva2ModeH264_E, {kNV12}}}, nullptr},
      {"an empty list: none", AV_CODEC_ID_H264, {}, nullptr},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServiceScript script = DefaultFakeScript();
    // Drops the default offers so that only the case's own modes exist on the fake service.
    script.guids.clear();
    script.targets.clear();
    for (const Offer& offer : c.offers) {
      script.guids.push_back(offer.guid);
      // An offer with an empty format list gets no targets entry. The "F whose formats cannot be
      // had" case shows that the module then moves on to the next preferred mode instead of
      // failing.
      if (!offer.formats.empty()) script.targets.push_back({offer.guid, offer.formats});
    }
    UseFakeDecoderService(script);
    // Clears the record so that decoderRequests counts only this case's requests.
    ClearFakeDxva2Record();
    AvLogCapture log;
    {
      HardwareContext context(c.codec, 640, 360);
      int result = Dxva2Init(context.get(), window_);
      FakeRecord record = FakeDxva2Record();
      // On the no-decoder path Dxva2Init returns EINVAL, logs both lines and never asks the
      // service for a decoder.
      if (c.chosen == nullptr) {
        EXPECT_EQ(result, AVERROR(EINVAL));
        EXPECT_TRUE(log.Contains("No decoder device for codec found\n")) << log.Text();
        EXPECT_TRUE(log.Contains("Error creating the DXVA2 decoder\n"));
        EXPECT_TRUE(record.decoderRequests.empty());
        // The device stays ready on the record until Dxva2Uninit.
        ASSERT_NE(context.record()->dxva2Context, nullptr);
        EXPECT_EQ(context.record()->dxva2Context->decoder, nullptr);
        EXPECT_EQ(context.record()->dxva2Context->surfaces, nullptr);
      } else {
        EXPECT_EQ(result, 0) << log.Text();
        ASSERT_EQ(record.decoderRequests.size(), 1u);
        // Compares labels only so that a failure reads well; the exact GUID is checked against the
        // record's decoderGuid below.
        EXPECT_EQ(GuidName(record.decoderRequests[0].guid), GuidName(*c.chosen));
        EXPECT_EQ(record.decoderRequests[0].description.Format, kNV12);
        EXPECT_TRUE(IsEqualGUID(context.record()->dxva2Context->decoderGuid, *c.chosen));
      }
    }
    ExpectNothingAlive();
  }
}

// --- Which configuration.

struct ConfigCase {
  const char* name;
  AVCodecID codec;
  std::vector<DXVA2_ConfigPictureDecode> configs;
  int chosen;  // index, -1: none
};

// The scores are worked through below. The unencrypted raw 2 config scores 18 and the encrypted
// one 2, so encryption costs 16. Raw 2 scores 18 against 17 for raw 1, a difference of 1. So an
// unencrypted config beats an encrypted one whatever its raw value. Raw 2 is not valid for HEVC,
// and raw 0 is not valid for either codec. On a tie the earlier index is kept.
TEST_F(Dxva2SetupTest, ConfigurationChoiceScoresRawBitstreamAndEncryption) {
  // The first argument ends up in ConfigBitstreamRaw, as the decoder request check below reads
  // back 2.
  const auto raw1 = FakeConfig(1, false), raw1Encrypted = FakeConfig(1, true);
  const auto raw2 = FakeConfig(2, false), raw2Encrypted = FakeConfig(2, true);
  const auto raw0 = FakeConfig(0, false);
  const ConfigCase cases[] = {
      {"H.264: raw 2 unencrypted over raw 1 encrypted", AV_CODEC_ID_H264, {raw1Encrypted, raw2}, 1},
      {"HEVC: raw 2 is skipped", AV_CODEC_ID_HEVC, {raw1Encrypted, raw2}, 0},
      {"H.264: unencrypted raw 1 over encrypted raw 2", AV_CODEC_ID_H264, {raw2Encrypted, raw1}, 1},
      {"equal scores: the first", AV_CODEC_ID_H264, {raw1, FakeConfig(1, false)}, 0},
      {"only raw 0: none", AV_CODEC_ID_H264, {raw0}, -1},
      {"only raw 2 for HEVC: none", AV_CODEC_ID_HEVC, {raw2}, -1},
      {"no configurations: none", AV_CODEC_ID_H264, {}, -1},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseDxva2Configuration(c.configs.data(), static_cast<UINT>(c.configs.size()),
                                       c.codec),
              c.chosen);
  }
  // raw 2 for H.264 scores 18 and raw 1 scores 17. That 1-point gap loses to the 16-point gap
  // between an encrypted and an unencrypted config.
  EXPECT_EQ(ScoreDxva2Configuration(raw2, AV_CODEC_ID_H264), 18);
  EXPECT_EQ(ScoreDxva2Configuration(raw1, AV_CODEC_ID_H264), 17);
  EXPECT_EQ(ScoreDxva2Configuration(raw2Encrypted, AV_CODEC_ID_H264), 2);
  // The encrypted raw 1 config still scores 1 for HEVC, which is why it wins the "raw 2 is
  // skipped" case at index 0.
  EXPECT_EQ(ScoreDxva2Configuration(raw1Encrypted, AV_CODEC_ID_HEVC), 1);

  // Through the module: the chosen one is what the decoder is made with and what FFmpeg reads.
  FakeServiceScript script = DefaultFakeScript();
  // raw2 sits at index 1 and scores 18 against the encrypted raw1's lower score, so the decoder
  // must be made with raw 2.
  script.configs = {raw1Encrypted, raw2};
  UseFakeDecoderService(script);
  {
    HardwareContext context(AV_CODEC_ID_H264, 640, 360);
    ASSERT_EQ(Dxva2Init(context.get(), window_), 0);
    FakeRecord record = FakeDxva2Record();
    ASSERT_EQ(record.decoderRequests.size(), 1u);
    EXPECT_EQ(record.decoderRequests[0].config.ConfigBitstreamRaw, 2u);
    // hwaccel_context is the dxva_context FFmpeg decodes with. Its cfg must point at the chosen
    // configuration and not only match the decoder request.
    const dxva_context* hw = static_cast<const dxva_context*>(context.get()->hwaccel_context);
    ASSERT_NE(hw->cfg, nullptr);
    EXPECT_EQ(hw->cfg->ConfigBitstreamRaw, 2u);
  }
  // Failures of the configuration step leave a device-ready context.
  struct Failing {
    const char* name;
    HRESULT result;
    std::vector<DXVA2_ConfigPictureDecode> configs;
    const char* message;
  };
  const Failing failing[] = {
      {"the list cannot be had", E_FAIL, {raw1}, "Unable to retrieve decoder configurations\n"},
      {"nothing usable", S_OK, {raw0}, "No valid decoder configuration available\n"},
  };
  for (const Failing& f : failing) {
    SCOPED_TRACE(f.name);
    script = DefaultFakeScript();
    script.configsResult = f.result;
    script.configs = f.configs;
    UseFakeDecoderService(script);
    AvLogCapture log;
    // This context has no inner scope, so each one is destroyed at the end of its loop pass. All
    // of them are therefore gone before the final ExpectNothingAlive.
    HardwareContext context(AV_CODEC_ID_H264, 640, 360);
    EXPECT_EQ(Dxva2Init(context.get(), window_), AVERROR(EINVAL));
    EXPECT_TRUE(log.Contains(f.message)) << log.Text();
    // The configuration step fails before a decoder exists. The record's dxva2Context is still
    // present, so the device outlives the failure.
    EXPECT_EQ(context.record()->dxva2Context->decoder, nullptr);
  }
  ExpectNothingAlive();
}

// --- The pool of surfaces.

struct PoolCase {
  const char* name;
  AVCodecID codec;
  int width, height;
  UINT surfaceWidth, surfaceHeight;
};

// H.264 surfaces are aligned to 16 and HEVC surfaces to 128. For example, 1080 becomes 1088 (68 ×
// 16) for H.264 and 1152 (9 × 128) for HEVC, 1366 becomes 1376, and 360 becomes 384 for HEVC.
// Widths of 640 and 1920 are already multiples of 128.
TEST_F(Dxva2SetupTest, SurfacesAreAlignedForTheCodecAndTwentyOfThem) {
  const PoolCase cases[] = {
      {"H.264 1080p: 16", AV_CODEC_ID_H264, 1920, 1080, 1920, 1088},
      {"HEVC 1080p: 128", AV_CODEC_ID_HEVC, 1920, 1080, 1920, 1152},
      {"H.264 1366 x 768", AV_CODEC_ID_H264, 1366, 768, 1376, 768},
      {"HEVC 640 x 360", AV_CODEC_ID_HEVC, 640, 360, 640, 384},
      {"already aligned stays", AV_CODEC_ID_H264, 640, 368, 640, 368},
  };
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFakeDxva2Record();
    {
      HardwareContext context(c.codec, c.width, c.height);
      ASSERT_EQ(Dxva2Init(context.get(), window_), 0);
      FakeRecord record = FakeDxva2Record();
      ASSERT_EQ(record.surfaceRequests.size(), 1u);
      EXPECT_EQ(record.surfaceRequests[0].width, c.surfaceWidth);
      EXPECT_EQ(record.surfaceRequests[0].height, c.surfaceHeight);
      EXPECT_EQ(record.surfaceRequests[0].count, 20u);
      EXPECT_EQ(record.surfaceRequests[0].format, kNV12);
      ASSERT_EQ(record.decoderRequests.size(), 1u);
      EXPECT_EQ(record.decoderRequests[0].surfaceCount, 20u);
      // The decoder description keeps the stream size, not the aligned one. For the 1366 case it
      // says 1366 while the surfaces are 1376 wide.
      EXPECT_EQ(record.decoderRequests[0].description.SampleWidth, static_cast<UINT>(c.width));
      const dxva_context* hw = static_cast<const dxva_context*>(context.get()->hwaccel_context);
      EXPECT_EQ(hw->surface_count, 20u);
      EXPECT_EQ(hw->surface, context.record()->dxva2Context->surfaces);
      EXPECT_EQ(hw->decoder, context.record()->dxva2Context->decoder);
      // The workaround flag stays zero for every mode except Intel's, which the next test covers.
      EXPECT_EQ(hw->workaround, 0u);
    }
    ExpectNothingAlive();
  }
  // Frame threads add a surface each.
  EXPECT_EQ(Dxva2SurfaceCount(AV_CODEC_ID_H264, 4), 24u);
  EXPECT_EQ(Dxva2SurfaceCount(AV_CODEC_ID_VP9, 0), 12u);
  EXPECT_EQ(Dxva2SurfaceCount(AV_CODEC_ID_MPEG2VIDEO, 0), 6u);
  EXPECT_EQ(Dxva2SurfaceAlignment(AV_CODEC_ID_MPEG2VIDEO), 32u);
}

// When only Intel's H.264 mode is offered, it is chosen, and FFmpeg's dxva_context is given the
// ClearVideo workaround flag.
TEST_F(Dxva2SetupTest, IntelsDecoderGetsItsWorkaround) {
  FakeServiceScript script = DefaultFakeScript();
  script.guids = {kDxva2ModeIntelH264};
  script.targets = {{kDxva2ModeIntelH264, {kNV12}}};
  UseFakeDecoderService(script);
  {
    HardwareContext context(AV_CODEC_ID_H264, 640, 360);
    ASSERT_EQ(Dxva2Init(context.get(), window_), 0);
    const dxva_context* hw = static_cast<const dxva_context*>(context.get()->hwaccel_context);
    EXPECT_EQ(hw->workaround, static_cast<uint64_t>(FF_DXVA2_WORKAROUND_INTEL_CLEARVIDEO));
  }
  ExpectNothingAlive();
}

// H.264 profiles up to 100 (High) are accepted, and so are the constrained flag OR-ed onto 66 and
// an unknown profile. Profiles 110 and 244 are refused with EINVAL.
TEST_F(Dxva2SetupTest, ProfilesAboveHighAreRefused) {
  struct ProfileCase {
    int profile;
    bool accepted;
  };
  const ProfileCase cases[] = {
      {FF_PROFILE_UNKNOWN, true}, {66 | FF_PROFILE_H264_CONSTRAINED, true}, {77, true},
      {100, true}, {110, false}, {244, false},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE("profile " + std::to_string(c.profile));
    AvLogCapture log;
    {
      HardwareContext context(AV_CODEC_ID_H264, 640, 360);
      // The profile is set before Dxva2Init because the check happens during initialisation.
      context.get()->profile = c.profile;
      int result = Dxva2Init(context.get(), window_);
      if (c.accepted) {
        EXPECT_EQ(result, 0) << log.Text();
      } else {
        EXPECT_EQ(result, AVERROR(EINVAL));
        EXPECT_TRUE(log.Contains("Unsupported H.264 profile for DXVA2 HWAccel: " +
                                 std::to_string(c.profile) + "\n"))
            << log.Text();
        // The refusal is logged at verbose level only, because this record does not ask for DXVA2
        // specifically.
        EXPECT_EQ(log.LevelOf("Unsupported"), AV_LOG_VERBOSE);
      }
    }
    ExpectNothingAlive();
  }
}

// --- A failure at each step of the device set-up leaves nothing behind.

struct AllocCase {
  const char* name;
  PlatformFailure platform;
  bool noService;
  bool noMemory;
  const char* message;  // null: none
};

// Each case fails exactly one step of the device set-up, in set-up order. Every failure must end
// in EINVAL, with Dxva2Uninit having cleared every hook on the record and FFmpeg's
// hwaccel_context.
TEST_F(Dxva2SetupTest, FailureAtEachStepOfTheDeviceSetUpLeavesNothingAlive) {
  const AllocCase cases[] = {
      {"d3d9.dll", FAIL_LOAD_D3D9, false, false, "Failed to load D3D9 library\n"},
      {"dxva2.dll", FAIL_LOAD_DXVA2, false, false, "Failed to load DXVA2 library\n"},
      {"Direct3DCreate9 entry", FAIL_FIND_DIRECT3DCREATE9, false, false,
       "Failed to locate Direct3DCreate9\n"},
      {"device manager entry", FAIL_FIND_DEVICE_MANAGER, false, false,
       "Failed to locate DXVA2CreateDirect3DDeviceManager9\n"},
      {"Direct3D object", FAIL_DIRECT3DCREATE9, false, false, "Failed to create IDirect3D object\n"},
      {"device", FAIL_CREATE_DEVICE, false, false, "Failed to create Direct3D device\n"},
      {"device manager", FAIL_CREATE_DEVICE_MANAGER, false, false,
       "Failed to create Direct3D device manager\n"},
      {"binding the device", FAIL_RESET_DEVICE, false, false,
       "Failed to bind Direct3D device to device manager\n"},
      {"device handle", FAIL_OPEN_DEVICE_HANDLE, false, false, "Failed to open device handle\n"},
      {"decoder service", FAIL_NOTHING, true, false, "Failed to create IDirectXVideoDecoderService\n"},
      {"FFmpeg's hardware context", FAIL_NOTHING, false, true, nullptr},
  };
  for (const AllocCase& c : cases) {
    SCOPED_TRACE(c.name);
    UsePlatformDoubles(c.platform);
    FakeServiceScript script = DefaultFakeScript();
    // A failing service result takes the path after the device handle is opened, so every earlier
    // step has succeeded and must be undone.
    if (c.noService) script.serviceResult = E_FAIL;
    UseFakeDecoderService(script);
    AvLogCapture log;
    {
      HardwareContext context(AV_CODEC_ID_H264, 640, 360);
      // The limit is lowered only around Dxva2Init, so the HardwareContext itself allocates
      // normally. Restoring it straight afterwards lets the teardown and the log checks allocate
      // again.
      if (c.noMemory) av_max_alloc(0);
      int result = Dxva2Init(context.get(), window_);
      av_max_alloc(INT_MAX);
      EXPECT_EQ(result, AVERROR(EINVAL));
      // The allocation failure case has no message to check.
      if (c.message != nullptr) {
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        // These failures are logged at verbose level because the record does not name DXVA2. The
        // block after the loop shows the same message at error level once it does.
        EXPECT_EQ(log.LevelOf(c.message), AV_LOG_VERBOSE);
      }
      // Dxva2Uninit has run: the record holds nothing of the module any more.
      InputStream* record = context.record();
      EXPECT_EQ(record->dxva2Context, nullptr);
      EXPECT_EQ(record->uninit, nullptr);
      EXPECT_EQ(record->getBuffer, nullptr);
      EXPECT_EQ(record->present, nullptr);
      EXPECT_EQ(context.get()->hwaccel_context, nullptr);
    }
    ExpectNothingAlive();
  }
  // With a record that asks for a particular kind of acceleration, failures are errors.
  UsePlatformDoubles(FAIL_LOAD_D3D9);
  AvLogCapture log;
  HardwareContext context(AV_CODEC_ID_H264, 640, 360);
  // Naming DXVA2 as the wanted acceleration raises the log level of the same failure from verbose
  // to error; the return value stays EINVAL.
  context.record()->hwaccelKind = HWACCEL_DXVA2;
  EXPECT_EQ(Dxva2Init(context.get(), window_), AVERROR(EINVAL));
  EXPECT_EQ(log.LevelOf("Failed to load D3D9 library\n"), AV_LOG_ERROR);
}

// A failure after the device exists leaves the device on the record with no decoder and no pool.
// Only a later Dxva2Uninit releases it.
TEST_F(Dxva2SetupTest, DecoderFailuresKeepTheDeviceUntilUninit) {
  struct DecoderFailure {
    const char* name;
    void (*script)(FakeServiceScript*);
    const char* message;
  };
  const DecoderFailure cases[] = {
      {"no GUID list", [](FakeServiceScript* s) { s->guidsResult = E_FAIL; },
       "Failed to retrieve decoder device GUIDs\n"},
      {"no surfaces", [](FakeServiceScript* s) { s->createSurfaceResult = E_OUTOFMEMORY; },
       "Failed to create 20 video surfaces\n"},
      {"no decoder", [](FakeServiceScript* s) { s->createDecoderResult = E_FAIL; },
       "Failed to create DXVA2 video decoder\n"},
  };
  for (const DecoderFailure& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServiceScript script = DefaultFakeScript();
    // Each case's function changes one result of the default script, so exactly one decoder step
    // fails.
    c.script(&script);
    UseFakeDecoderService(script);
    AvLogCapture log;
    {
      HardwareContext context(AV_CODEC_ID_H264, 640, 360);
      EXPECT_EQ(Dxva2Init(context.get(), window_), AVERROR(EINVAL));
      EXPECT_TRUE(log.Contains(c.message)) << log.Text();
      Dxva2Context* dxva2 = context.record()->dxva2Context;
      ASSERT_NE(dxva2, nullptr);
      EXPECT_NE(dxva2->device, nullptr);
      EXPECT_EQ(dxva2->decoder, nullptr);
      EXPECT_EQ(dxva2->surfaces, nullptr);
      // A count of zero keeps buffer requests from walking a pool that is already gone.
      EXPECT_EQ(dxva2->surfaceCount, 0u);
      // The pool the service made before the decoder failed is gone already.
      std::string detail;
      EXPECT_EQ(FakeDxva2LiveObjects(&detail), 1) << detail << " (only the service)";
      // Uninit must still clear the record after a decoder failure; afterwards nothing may be
      // alive.
      Dxva2Uninit(context.get());
      EXPECT_EQ(context.record()->dxva2Context, nullptr);
    }
    ExpectNothingAlive();
  }
}

// A second Dxva2Init on the same context reuses the record's Dxva2Context, its device and its
// service. It destroys the first decoder and its 20 surfaces before making new ones, leaving 1
// service + 1 decoder + 20 surfaces alive.
TEST_F(Dxva2SetupTest, InitOnADecodingContextMakesTheDecoderAnew) {
  {
    HardwareContext context(AV_CODEC_ID_H264, 640, 360);
    ASSERT_EQ(Dxva2Init(context.get(), window_), 0);
    Dxva2Context* dxva2 = context.record()->dxva2Context;
    IDirect3DDevice9* device = dxva2->device;
    ASSERT_EQ(Dxva2Init(context.get(), window_), 0);
    EXPECT_EQ(context.record()->dxva2Context, dxva2);
    EXPECT_EQ(dxva2->device, device) << "one device per context";
    FakeRecord record = FakeDxva2Record();
    EXPECT_EQ(record.servicesMade, 1);
    EXPECT_EQ(record.decoderRequests.size(), 2u);
    std::string detail;
    // One service, one decoder, one pool of surfaces: the first decoder's are gone.
    EXPECT_EQ(FakeDxva2LiveObjects(&detail), 2 + 20) << detail;
  }
  ExpectNothingAlive();
}

// Destroying the decoder must also clear decoder, surface, surface_count and cfg in FFmpeg's
// dxva_context, so FFmpeg holds no pointers into the freed pool. It also resets the pool's
// bookkeeping and the age counter.
TEST_F(Dxva2SetupTest, DestroyingTheDecoderClearsFFmpegsHardwareContext) {
  HardwareContext context(AV_CODEC_ID_HEVC, 640, 360);
  ASSERT_EQ(Dxva2Init(context.get(), window_), 0);
  const dxva_context* hw = static_cast<const dxva_context*>(context.get()->hwaccel_context);
  ASSERT_NE(hw->decoder, nullptr);
  Dxva2DestroyDecoder(context.get());
  EXPECT_EQ(hw->decoder, nullptr);
  EXPECT_EQ(hw->surface, nullptr);
  EXPECT_EQ(hw->surface_count, 0u);
  EXPECT_EQ(hw->cfg, nullptr);
  Dxva2Context* dxva2 = context.record()->dxva2Context;
  EXPECT_EQ(dxva2->surfaces, nullptr);
  EXPECT_EQ(dxva2->surfaceInfos, nullptr);
  EXPECT_EQ(dxva2->ageCounter, 0u);
}

}  // namespace
