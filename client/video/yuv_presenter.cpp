/*
 * Shows decoded 4:2:0 pictures through Direct3D 9. InitD3D_YUV builds the Direct3D object, a
 * windowed device on the window and a YV12 off-screen surface. RenderD3D_YUV copies each picture
 * into that surface and stretches it over the back buffer. The file-level statics remember the
 * window, the surface's even size and the time of the last creation. ShowPicture uses them to
 * rebuild missing objects at most once per RECREATE_RETRY_MS, to replace the surface when the
 * picture size changes, and to rebuild everything when the client size changes or the device wants
 * a reset.
 */
#include "yuv_presenter.h"

#include "yv12_copy.h"

IDirect3D9* g_yuvD3D = nullptr;
IDirect3DDevice9* g_yuvDevice = nullptr;
IDirect3DSurface9* g_yuvSurface = nullptr;
IDirect3DSurface9* g_yuvBackBuffer = nullptr;
D3DPRESENT_PARAMETERS g_yuvPresentParams = {};
RECT g_yuvTargetRect = {};

// Kept so that a re-creation inside ShowPicture needs no window argument.
static HWND s_window = nullptr;
static int s_surfaceWidth = 0;   // even sizes of g_yuvSurface
static int s_surfaceHeight = 0;
static DWORD s_lastRecreateTick = 0;

enum : DWORD { RECREATE_RETRY_MS = 1000 };

// Nulls the pointer after releasing it, so a second call on the same pointer does nothing.
template <typename T>
static void Release(T*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

static bool CreateSurface(int width, int height) {
  Release(g_yuvSurface);
  // The sizes are zeroed before the attempt, so after a failure no picture size matches them and
  // the next picture tries again.
  s_surfaceWidth = s_surfaceHeight = 0;
  if (g_yuvDevice == nullptr) return false;
  // A 1919x1081 picture gets a 1920x1082 surface.
  int evenWidth = EvenSize(width), evenHeight = EvenSize(height);
  HRESULT hr = g_yuvDevice->CreateOffscreenPlainSurface(
      evenWidth, evenHeight, static_cast<D3DFORMAT>(D3DFMT_YV12_FOURCC), D3DPOOL_DEFAULT,
      &g_yuvSurface, nullptr);
  if (FAILED(hr)) {
    g_yuvSurface = nullptr;
    return false;
  }
  s_surfaceWidth = evenWidth;
  s_surfaceHeight = evenHeight;
  return true;
}

int InitD3D_YUV(HWND window, int width, int height) {
  s_window = window;
  // Stamped at the start of every attempt, successful or not, for the retry pause in
  // EnsurePresenter.
  s_lastRecreateTick = GetTickCount();
  // Dependent objects go first: the back buffer and surface before the device, and the device
  // before the Direct3D object.
  Release(g_yuvBackBuffer);
  Release(g_yuvSurface);
  s_surfaceWidth = s_surfaceHeight = 0;
  Release(g_yuvDevice);
  Release(g_yuvD3D);

  g_yuvD3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (g_yuvD3D == nullptr) return 0;

  // Back-buffer width, height and count stay 0: Direct3D takes the window's client size and
  // writes what it chose back here.
  ZeroMemory(&g_yuvPresentParams, sizeof g_yuvPresentParams);
  g_yuvPresentParams.Windowed = TRUE;
  g_yuvPresentParams.hDeviceWindow = window;
  g_yuvPresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
  g_yuvPresentParams.BackBufferFormat = D3DFMT_UNKNOWN;
  g_yuvPresentParams.EnableAutoDepthStencil = FALSE;
  g_yuvPresentParams.Flags = D3DPRESENTFLAG_VIDEO;
  g_yuvPresentParams.FullScreen_RefreshRateInHz = 0;
  g_yuvPresentParams.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

  // Used when the caps query fails; otherwise hardware vertex processing is chosen when the
  // adapter reports hardware transform and lighting.
  DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
  D3DCAPS9 caps;
  if (SUCCEEDED(g_yuvD3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps))) {
    behaviour = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                    ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                    : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    behaviour |= D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;
  }
  HRESULT hr = g_yuvD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, behaviour,
                                      &g_yuvPresentParams, &g_yuvDevice);
  if (FAILED(hr)) {
    g_yuvDevice = nullptr;
    return 0;
  }
  // A device without a surface still returns 0; EnsurePresenter then sees the null surface and
  // rebuilds everything after the pause.
  return CreateSurface(width, height) ? 1 : 0;
}

// After a failed re-creation the presenter tries again, but not more than once a second.
static bool EnsurePresenter(int width, int height) {
  if (g_yuvDevice != nullptr && g_yuvSurface != nullptr) return true;
  // Unsigned subtraction survives the tick wrap: a last tick of 4294967000 and a current tick of
  // 300 give 596, still inside the pause.
  if (GetTickCount() - s_lastRecreateTick < RECREATE_RETRY_MS) return false;
  return InitD3D_YUV(s_window, width, height) == 1;
}

static bool CopyIntoSurface(const uint8_t* const planes[3], const int strides[3], int width,
                            int height) {
  D3DLOCKED_RECT locked;
  // With DONOTWAIT a busy surface fails at once and the picture is skipped instead of blocking the
  // thread.
  if (FAILED(g_yuvSurface->LockRect(&locked, nullptr, D3DLOCK_DONOTWAIT))) return false;
  // The chroma planes are located from the surface's even height, not from the picture's height.
  Yv12Layout layout = {locked.Pitch, s_surfaceHeight};
  CopyPictureToYv12(planes, strides, width, height, static_cast<uint8_t*>(locked.pBits), layout);
  return SUCCEEDED(g_yuvSurface->UnlockRect());
}

static int ShowPicture(const uint8_t* const planes[3], const int strides[3], int width,
                       int height) {
  if (width <= 0 || height <= 0) return 0;
  RECT client;
  if (s_window == nullptr || !GetClientRect(s_window, &client) || IsRectEmpty(&client)) return 0;
  if (!EnsurePresenter(width, height)) return 0;
  // Only the surface is replaced here; the device and back buffer stay.
  if (EvenSize(width) != s_surfaceWidth || EvenSize(height) != s_surfaceHeight) {
    if (!CreateSurface(width, height)) return 0;
  }
  if (!CopyIntoSurface(planes, strides, width, height)) return 0;

  // The picture is stretched over the whole back buffer, so nothing needs clearing first; the
  // present then fills the client area with the back buffer.
  g_yuvDevice->BeginScene();
  // GetBackBuffer adds a reference, which is released right after the stretch.
  if (SUCCEEDED(g_yuvDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &g_yuvBackBuffer))) {
    SetRect(&g_yuvTargetRect, 0, 0, g_yuvPresentParams.BackBufferWidth,
            g_yuvPresentParams.BackBufferHeight);
    // The source is the picture's own size, so the padding column or row of an odd picture is not
    // stretched into view.
    RECT source = {0, 0, width, height};
    g_yuvDevice->StretchRect(g_yuvSurface, &source, g_yuvBackBuffer, &g_yuvTargetRect,
                             D3DTEXF_LINEAR);
    Release(g_yuvBackBuffer);
  } else {
    g_yuvBackBuffer = nullptr;
  }
  g_yuvDevice->EndScene();
  g_yuvDevice->Present(nullptr, nullptr, nullptr, nullptr);

  // The back buffer keeps the client size of its creation: a resized window gets a new
  // presenter, whose back buffer matches the new size, from the next picture on.
  if (static_cast<UINT>(client.right) != g_yuvPresentParams.BackBufferWidth ||
      static_cast<UINT>(client.bottom) != g_yuvPresentParams.BackBufferHeight) {
    InitD3D_YUV(s_window, width, height);
  } else if (g_yuvDevice->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
    InitD3D_YUV(s_window, width, height);
  }
  return 1;
}

int RenderD3D_YUV(const uint8_t* const planes[3], const int strides[3], int width, int height) {
  return ShowPicture(planes, strides, width, height);
}
