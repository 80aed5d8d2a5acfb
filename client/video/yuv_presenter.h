// The software path's presenter: each decoded YUV 4:2:0 picture is copied into a YV12
// off-screen surface and stretched over the whole client area of the streaming window with
// Direct3D 9. Used by one thread at a time (the UI thread while the decoder is opened, then
// the render thread); the objects stay until the process ends or the presenter re-creates
// them, and every pointer is null while its object does not exist.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <stdint.h>

extern IDirect3D9* g_yuvD3D;
extern IDirect3DDevice9* g_yuvDevice;
extern IDirect3DSurface9* g_yuvSurface;     // YV12, default pool, even sizes
extern IDirect3DSurface9* g_yuvBackBuffer;  // held only while a picture is being drawn
extern D3DPRESENT_PARAMETERS g_yuvPresentParams;  // back-buffer size as Direct3D chose it
extern RECT g_yuvTargetRect;                      // where the picture lies in the back buffer

enum : DWORD { D3DFMT_YV12_FOURCC = MAKEFOURCC('Y', 'V', '1', '2') };

// Makes the Direct3D object, a device on `window` whose back buffer has the window's client
// size, and a surface for pictures of width x height (rounded up to even sizes). Objects of
// an earlier call are released first. 1 when everything exists, else 0.
int InitD3D_YUV(HWND window, int width, int height);

// Shows one picture (planes and line sizes as in a decoded frame: Y, U, V). Returns 1 when it
// was drawn, 0 when it was skipped: the window's client area is empty (minimised), an object
// is missing after a failed re-creation (retried at most once a second), or the surface is
// still busy. A picture of another size than the surface's gets a new surface first. When the
// client size changed or the device asks to be reset, the presenter is re-created after the
// picture, so the next picture fills the new client area.
int RenderD3D_YUV(const uint8_t* const planes[3], const int strides[3], int width, int height);
