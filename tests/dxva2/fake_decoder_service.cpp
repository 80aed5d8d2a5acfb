/*
 * Implements the scripted DXVA2 decoder service and decoder, along with the process-wide record
 * and reference bookkeeping behind them. FakeGetDecoderService copies the current script into a
 * new FakeService. Its CreateSurface makes real off-screen surfaces on the given device, and its
 * CreateVideoDecoder makes a FakeDecoder that holds a reference on the service. For each picture
 * the decoder expects BeginFrame, then Execute calls reading what FFmpeg wrote into the buffers
 * GetBuffer handed out, then EndFrame, which paints the bars and records the picture. All shared
 * state sits behind one mutex, and the fake keeps its own reference on each surface and device so
 * the liveness checks can compare reference counts.
 */
#include "fake_decoder_service.h"

#include <dxva.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "counted_object.h"
#include "dxva2_modes.h"
#include "dxva2_platform.h"

const char* const kFakeBarNames[6] = {"red", "green", "yellow", "blue", "magenta", "cyan"};

namespace {

// The bars in studio-range BT.601: Y, U, V.
const BYTE kBarYuv[6][3] = {
    {81, 90, 240}, {145, 54, 34}, {210, 16, 146}, {41, 240, 110}, {106, 202, 222}, {170, 166, 16},
};

// GetBuffer returns the same storage of these sizes on every call for the decoder's whole life.
const UINT kParameterBufferSize = 64 * 1024;
const UINT kBitstreamBufferSize = 4 * 1024 * 1024;

std::mutex g_mutex;  // guards everything below
FakeServiceScript g_script;
FakeRecord g_record;
std::wstring g_recordPath;
LONG g_liveServices = 0;
LONG g_liveDecoders = 0;
std::vector<IDirect3DSurface9*> g_surfaces;  // each with one reference of the fake's own
std::vector<IDirect3DDevice9*> g_devices;    // likewise
std::set<std::pair<IDirect3DSurface9*, unsigned>> g_painted;  // surface, picture width

void AppendRecordLine(const std::string& line) {
  // With no path set, the record stays in memory only. The file is opened in append mode and
  // closed for each line. Every caller holds g_mutex, so lines from different threads don't
  // interleave.
  if (g_recordPath.empty()) return;
  FILE* file = _wfopen(g_recordPath.c_str(), L"ab");
  if (file == nullptr) return;
  fprintf(file, "%s\n", line.c_str());
  fclose(file);
}

// Prints Data1 to Data3 only, as 8-4-4 hex digits; Data4 is left out of the record line.
std::string GuidText(const GUID& g) {
  char text[64];
  snprintf(text, sizeof text, "%08lx-%04x-%04x", static_cast<unsigned long>(g.Data1), g.Data2,
           g.Data3);
  return text;
}

template <typename T>
T* TaskCopy(const std::vector<T>& items) {
  // Allocates COM task memory, which the caller of the DXVA2 list calls frees. An empty list still
  // allocates one element, so a null result means only that the allocation failed.
  T* copy = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * (items.empty() ? 1 : items.size())));
  if (copy != nullptr && !items.empty()) memcpy(copy, items.data(), sizeof(T) * items.size());
  return copy;
}

// The bars across the picture's width, in the top left of the surface where a decoder puts a
// picture smaller than its surface; the rest of the surface stays as it was.
void PaintBars(IDirect3DSurface9* surface, UINT pictureWidth, UINT pictureHeight) {
  D3DSURFACE_DESC desc;
  if (FAILED(surface->GetDesc(&desc))) return;
  // A zero picture size means the whole surface, and a picture larger than the surface is clipped
  // to it.
  UINT width = std::min(pictureWidth != 0 ? pictureWidth : desc.Width, desc.Width);
  UINT height = std::min(pictureHeight != 0 ? pictureHeight : desc.Height, desc.Height);
  D3DLOCKED_RECT locked;
  if (FAILED(surface->LockRect(&locked, nullptr, 0))) return;
  BYTE* luma = static_cast<BYTE*>(locked.pBits);
  // NV12 layout: the interleaved U/V plane starts right after desc.Height luma rows of the same
  // pitch and has half as many rows.
  BYTE* chroma = luma + static_cast<size_t>(locked.Pitch) * desc.Height;
  for (UINT x = 0; x < width; x++) {
    // Column x falls in bar x*6/width. With width 320, columns 0 to 53 get bar 0, and column 54
    // starts bar 1 (54*6/320 = 1).
    const BYTE* yuv = kBarYuv[std::min<UINT>(5, x * 6 / width)];
    for (UINT y = 0; y < height; y++) luma[static_cast<size_t>(y) * locked.Pitch + x] = yuv[0];
    // Chroma is halved horizontally, so each even column writes one U/V pair covering itself and
    // the next column.
    if (x % 2 == 0) {
      for (UINT y = 0; y < height / 2; y++) {
        BYTE* pair = chroma + static_cast<size_t>(y) * locked.Pitch + x;
        pair[0] = yuv[1];
        pair[1] = yuv[2];
      }
    }
  }
  surface->UnlockRect();
}

class FakeService;

class FakeDecoder final : public CountedObject<IDirectXVideoDecoder> {
 public:
  FakeDecoder(FakeService* service, IDirectXVideoDecoderService* serviceIface, const GUID& guid,
              IDirect3DSurface9** targets, UINT count, double decodeMs)
      : service_(serviceIface),
        guid_(guid),
        decodeMs_(decodeMs),
        targets_(targets, targets + count),
        parameters_(kParameterBufferSize),
        matrix_(kParameterBufferSize),
        slices_(kParameterBufferSize),
        bitstream_(kBitstreamBufferSize) {
    // The service stays alive as long as the decoder does. The destructor releases it and lowers
    // the live count.
    service_->AddRef();
    InterlockedIncrement(&g_liveDecoders);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return AnswerQuery(riid, object, {&IID_IDirectXVideoDecoder});
  }

  HRESULT STDMETHODCALLTYPE GetVideoDecoderService(IDirectXVideoDecoderService** service) override {
    service_->AddRef();
    *service = service_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCreationParameters(GUID*, DXVA2_VideoDesc*,
                                                  DXVA2_ConfigPictureDecode*,
                                                  IDirect3DSurface9***, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT type, void** buffer, UINT* size) override {
    std::vector<BYTE>* storage = Storage(type);
    if (storage == nullptr) return E_INVALIDARG;
    *buffer = storage->data();
    *size = static_cast<UINT>(storage->size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT type) override {
    return Storage(type) != nullptr ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE BeginFrame(IDirect3DSurface9* target, void*) override {
    // picture_ is reset here, so the byte counts Execute adds up belong to this frame only.
    // surfaceIndex is -1 when the target is not one of the decoder's creation surfaces.
    target_ = target;
    QueryPerformanceCounter(&begun_);
    picture_ = FakePicture();
    picture_.hevc = IsEqualGUID(guid_, kDxva2ModeHEVC_VLD_Main) ||
                    IsEqualGUID(guid_, kDxva2ModeHEVC_VLD_Main10);
    auto at = std::find(targets_.begin(), targets_.end(), target);
    picture_.surfaceIndex = at == targets_.end() ? -1 : static_cast<int>(at - targets_.begin());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Execute(const DXVA2_DecodeExecuteParams* params) override {
    // A frame may take several Execute calls, and each adds its sizes to the running totals.
    // Quantization matrix buffers are not counted.
    for (UINT i = 0; i < params->NumCompBuffers; i++) {
      const DXVA2_DecodeBufferDesc& buffer = params->pCompressedBuffers[i];
      switch (buffer.CompressedBufferType) {
        case DXVA2_PictureParametersBufferType:
          picture_.pictureParameterBytes += buffer.DataSize;
          // Reads parameters_, the storage GetBuffer gave out for this type, so FFmpeg must have
          // filled it before this Execute.
          ReadPictureParameters(buffer.DataSize);
          break;
        case DXVA2_SliceControlBufferType:
          picture_.sliceControlBytes += buffer.DataSize;
          break;
        case DXVA2_BitStreamDateBufferType:
          picture_.bitstreamBytes += buffer.DataSize;
          break;
        default:
          break;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EndFrame(HANDLE*) override {
    // Without a BeginFrame since the last EndFrame there is no target, so the frame fails.
    if (target_ == nullptr) return E_FAIL;
    // The wait runs before g_mutex is taken, so a slow picture doesn't hold up other threads'
    // calls into the fake.
    WaitOutDecodeTime();
    std::lock_guard<std::mutex> lock(g_mutex);
    // A surface is painted only the first time it ends a picture of a given width. Later pictures
    // of that width leave its content as it was.
    if (g_painted.insert({target_, picture_.pixelWidth}).second) {
      PaintBars(target_, picture_.pixelWidth, picture_.pixelHeight);
    }
    g_record.pictures.push_back(picture_);
    char line[200];
    snprintf(line, sizeof line,
             "picture codec=%s surface=%d size=%ux%u number=%d wrap=%d pp=%u slices=%u bits=%u",
             picture_.hevc ? "hevc" : "h264", picture_.surfaceIndex, picture_.widthUnits,
             picture_.heightUnits, picture_.number, picture_.numberWrap,
             picture_.pictureParameterBytes, picture_.sliceControlBytes, picture_.bitstreamBytes);
    AppendRecordLine(line);
    target_ = nullptr;
    return S_OK;
  }

 private:
  ~FakeDecoder() override {
    service_->Release();
    InterlockedDecrement(&g_liveDecoders);
  }

  std::vector<BYTE>* Storage(UINT type) {
    switch (type) {
      case DXVA2_PictureParametersBufferType:
        return &parameters_;
      case DXVA2_InverseQuantizationMatrixBufferType:
        return &matrix_;
      case DXVA2_SliceControlBufferType:
        return &slices_;
      case DXVA2_BitStreamDateBufferType:
        return &bitstream_;
      default:
        return nullptr;
    }
  }

  void WaitOutDecodeTime() {
    if (decodeMs_ <= 0) return;
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    // Converts decodeMs to counter ticks: 5 ms at a frequency of 10,000,000 gives a due time
    // 50,000 ticks past begun_.
    const LONGLONG due =
        begun_.QuadPart + static_cast<LONGLONG>(decodeMs_ * frequency.QuadPart / 1000);
    // Busy, as a decoder that works for its time is; a thread that sleeps may wake late.
    do {
      QueryPerformanceCounter(&now);
    } while (now.QuadPart < due);
  }

  void ReadPictureParameters(UINT size) {
    // A buffer shorter than the structure leaves the size and number fields at zero.
    if (picture_.hevc && size >= sizeof(DXVA_PicParams_HEVC)) {
      DXVA_PicParams_HEVC p;
      memcpy(&p, parameters_.data(), sizeof p);
      picture_.widthUnits = p.PicWidthInMinCbsY;
      picture_.heightUnits = p.PicHeightInMinCbsY;
      // Sizes are counted in minimum coding blocks. A log2_min_luma_coding_block_size_minus3 of 0
      // gives 8-pixel blocks, so a PicWidthInMinCbsY of 240 means 1920 pixels.
      unsigned minBlock = 1u << (p.log2_min_luma_coding_block_size_minus3 + 3);
      picture_.pixelWidth = picture_.widthUnits * minBlock;
      picture_.pixelHeight = picture_.heightUnits * minBlock;
      picture_.number = p.CurrPicOrderCntVal;
    } else if (!picture_.hevc && size >= sizeof(DXVA_PicParams_H264)) {
      DXVA_PicParams_H264 p;
      memcpy(&p, parameters_.data(), sizeof p);
      // wFrameWidthInMbsMinus1 = 119 gives 120 macroblocks, or 1920 pixels.
      // log2_max_frame_num_minus4 = 0 gives a wrap of 16.
      picture_.widthUnits = p.wFrameWidthInMbsMinus1 + 1u;
      picture_.heightUnits = p.wFrameHeightInMbsMinus1 + 1u;
      picture_.pixelWidth = picture_.widthUnits * 16;
      picture_.pixelHeight = picture_.heightUnits * 16;
      picture_.number = p.frame_num;
      picture_.numberWrap = 1 << (p.log2_max_frame_num_minus4 + 4);
    }
  }

  IDirectXVideoDecoderService* service_;
  GUID guid_;
  double decodeMs_;
  std::vector<IDirect3DSurface9*> targets_;
  std::vector<BYTE> parameters_, matrix_, slices_, bitstream_;
  IDirect3DSurface9* target_ = nullptr;
  LARGE_INTEGER begun_ = {};
  FakePicture picture_;
};

class FakeService final : public CountedObject<IDirectXVideoDecoderService> {
 public:
  FakeService(IDirect3DDevice9* device, const FakeServiceScript& script)
      : device_(device), script_(script) {
    device_->AddRef();
    InterlockedIncrement(&g_liveServices);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return AnswerQuery(riid, object,
                       {&IID_IDirectXVideoAccelerationService, &IID_IDirectXVideoDecoderService});
  }

  HRESULT STDMETHODCALLTYPE CreateSurface(UINT width, UINT height, UINT backBuffers,
                                          D3DFORMAT format, D3DPOOL pool, DWORD usage,
                                          DWORD dxvaType, IDirect3DSurface9** surfaces,
                                          HANDLE* shared) override {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // The request is recorded before the scripted failures are checked, so refused requests
      // appear too. The count is backBuffers + 1, as many as the loop below makes.
      g_record.surfaceRequests.push_back({width, height, backBuffers + 1, format});
      char line[120];
      snprintf(line, sizeof line, "surfaces width=%u height=%u count=%u", width, height,
               backBuffers + 1);
      AppendRecordLine(line);
    }
    if (FAILED(script_.createSurfaceResult)) return script_.createSurfaceResult;
    if ((script_.largestSurfaceWidth != 0 && width > script_.largestSurfaceWidth) ||
        (script_.largestSurfaceHeight != 0 && height > script_.largestSurfaceHeight)) {
      return E_OUTOFMEMORY;
    }
    // If any creation fails, the surfaces made so far are released and nulled, so the caller gets
    // all of the surfaces or none.
    for (UINT i = 0; i <= backBuffers; i++) {
      HRESULT hr = device_->CreateOffscreenPlainSurface(width, height, format, pool,
                                                        &surfaces[i], nullptr);
      if (FAILED(hr)) {
        for (UINT j = 0; j < i; j++) {
          surfaces[j]->Release();
          surfaces[j] = nullptr;
        }
        surfaces[i] = nullptr;
        return hr;
      }
      // The extra reference is the fake's own; the caller owns the one from creation.
      surfaces[i]->AddRef();
      std::lock_guard<std::mutex> lock(g_mutex);
      g_surfaces.push_back(surfaces[i]);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDecoderDeviceGuids(UINT* count, GUID** guids) override {
    if (FAILED(script_.guidsResult)) return script_.guidsResult;
    *count = static_cast<UINT>(script_.guids.size());
    *guids = TaskCopy(script_.guids);
    return *guids != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetDecoderRenderTargets(REFGUID guid, UINT* count,
                                                    D3DFORMAT** formats) override {
    // The first entry for the GUID wins.
    for (const auto& entry : script_.targets) {
      if (IsEqualGUID(entry.first, guid)) {
        *count = static_cast<UINT>(entry.second.size());
        *formats = TaskCopy(entry.second);
        return *formats != nullptr ? S_OK : E_OUTOFMEMORY;
      }
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE GetDecoderConfigurations(REFGUID guid, const DXVA2_VideoDesc*, IUnknown*,
                                                     UINT* count,
                                                     DXVA2_ConfigPictureDecode** configs) override {
    // Every GUID and description gets the same configuration list.
    if (FAILED(script_.configsResult)) return script_.configsResult;
    *count = static_cast<UINT>(script_.configs.size());
    *configs = TaskCopy(script_.configs);
    return *configs != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE CreateVideoDecoder(REFGUID guid, const DXVA2_VideoDesc* description,
                                               DXVA2_ConfigPictureDecode* config,
                                               IDirect3DSurface9** targets, UINT count,
                                               IDirectXVideoDecoder** decoder) override {
    // The hook runs before g_mutex is taken, so a test can block here without stopping other calls
    // into the fake.
    if (script_.onCreateDecoder) script_.onCreateDecoder();
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // Description and config are dereferenced, so neither may be null. The request is recorded
      // even when the scripted result below fails.
      g_record.decoderRequests.push_back({guid, *description, *config, count});
      AppendRecordLine("decoder guid=" + GuidText(guid) + " width=" +
                       std::to_string(description->SampleWidth) + " height=" +
                       std::to_string(description->SampleHeight) + " surfaces=" +
                       std::to_string(count));
    }
    if (FAILED(script_.createDecoderResult)) return script_.createDecoderResult;
    *decoder = new FakeDecoder(this, this, guid, targets, count, script_.decodeMs);
    return S_OK;
  }

 private:
  ~FakeService() override {
    device_->Release();
    InterlockedDecrement(&g_liveServices);
  }

  IDirect3DDevice9* device_;
  FakeServiceScript script_;
};

}  // namespace

DXVA2_ConfigPictureDecode FakeConfig(UINT bitstreamRaw, bool encrypted) {
  DXVA2_ConfigPictureDecode config = {};
  // Encrypted configurations carry a fixed GUID in place of kDxva2NoEncrypt.
  config.guidConfigBitstreamEncryption = encrypted ? GUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}
                                                   : kDxva2NoEncrypt;
  config.ConfigBitstreamRaw = bitstreamRaw;
  return config;
}

FakeServiceScript DefaultFakeScript() {
  FakeServiceScript script;
  const D3DFORMAT nv12 = static_cast<D3DFORMAT>(D3DFMT_NV12_FOURCC);
  const D3DFORMAT yv12 = static_cast<D3DFORMAT>(MAKEFOURCC('Y', 'V', '1', '2'));
  script.guids = {kDxva2ModeH264_E, kDxva2ModeHEVC_VLD_Main, kDxva2ModeHEVC_VLD_Main10};
  for (const GUID& guid : script.guids) script.targets.push_back({guid, {yv12, nv12}});
  script.configs = {FakeConfig(1, false)};
  return script;
}

void SetFakeScript(const FakeServiceScript& script) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script = script;
}

HRESULT FakeGetDecoderService(IDirect3DDevice9* device, IDirect3DDeviceManager9* manager,
                              HANDLE deviceHandle, IDirectXVideoDecoderService** service) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *service = nullptr;
  // Counted before the scripted result is checked, so failed requests count too.
  g_record.servicesMade++;
  if (FAILED(g_script.serviceResult)) return g_script.serviceResult;
  // Each distinct device is kept once, with one reference of the fake's, however many services are
  // made on it.
  if (std::find(g_devices.begin(), g_devices.end(), device) == g_devices.end()) {
    device->AddRef();
    g_devices.push_back(device);
  }
  *service = new FakeService(device, g_script);
  return S_OK;
}

void UseFakeDecoderService(const FakeServiceScript& script) {
  SetFakeScript(script);
  g_dxva2Platform.getDecoderService = FakeGetDecoderService;
}

FakeRecord FakeDxva2Record() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_record;
}

void ClearFakeDxva2Record() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Only the record is reset; live counts, the surface and device lists, and the record path stay.
  g_record = FakeRecord();
}

void WriteFakeDxva2RecordTo(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_recordPath = path;
}

int FakeDxva2LiveObjects(std::string* detail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  int heldSurfaces = 0;
  for (IDirect3DSurface9* surface : g_surfaces) {
    // AddRef followed by Release leaves the count unchanged and returns it. A count above 1 means
    // a holder besides the fake; a surface the module still holds reads 2.
    surface->AddRef();
    if (surface->Release() > 1) heldSurfaces++;
  }
  if (detail != nullptr) {
    *detail = "services " + std::to_string(g_liveServices) + ", decoders " +
              std::to_string(g_liveDecoders) + ", surfaces held " + std::to_string(heldSurfaces);
  }
  return static_cast<int>(g_liveServices + g_liveDecoders) + heldSurfaces;
}

int FakeDxva2DevicesHeld(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  int held = 0;
  for (IDirect3DDevice9* device : g_devices) {
    // Besides the fake's own reference, each surface made on the device holds one for as long
    // as it lives, and the fake keeps every surface it made alive.
    ULONG ours = 1;
    for (IDirect3DSurface9* surface : g_surfaces) {
      IDirect3DDevice9* owner = nullptr;
      if (SUCCEEDED(surface->GetDevice(&owner))) {
        if (owner == device) ours++;
        owner->Release();
      }
    }
    device->AddRef();
    // A device with 3 surfaces has ours = 4, so a count of 5 means someone else holds it. The
    // reference GetDevice added is released before this check.
    if (device->Release() > ours) held++;
  }
  return held;
}

bool ReleaseFakeDxva2References(std::string* detail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  bool last = true;
  std::string text;
  // Surfaces are released first because each holds a reference on its device. Only once they are
  // gone can a device's Release return 0.
  for (IDirect3DSurface9* surface : g_surfaces) {
    ULONG left = surface->Release();
    if (left != 0) {
      last = false;
      text += "a surface kept " + std::to_string(left) + " references; ";
    }
  }
  for (IDirect3DDevice9* device : g_devices) {
    ULONG left = device->Release();
    if (left != 0) {
      last = false;
      text += "a device kept " + std::to_string(left) + " references; ";
    }
  }
  // The lists are emptied so a second call releases nothing twice, and the next case starts with
  // fresh bookkeeping.
  g_surfaces.clear();
  g_devices.clear();
  g_painted.clear();
  if (detail != nullptr) *detail = text;
  return last;
}
