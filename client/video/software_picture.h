// The software path from a decoded frame to the presenter. Pictures in YUV 4:2:0 planar go
// straight from the decoder's planes to the presenter; any other format is first converted
// into the one picture g_yuvBuffer (same size, YUV 4:2:0) with g_swsCtx. Used only by the
// thread that decodes.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

extern SwsContext* g_swsCtx;
extern AVFrame* g_yuvFrame;        // planes and line sizes pointing into g_yuvBuffer
extern unsigned char* g_yuvBuffer;  // one tightly packed YUV 4:2:0 picture

// Hands the frame to RenderD3D_YUV, converting it first when needed. The conversion and its
// picture follow the frame's own size and format, so no picture is read or written past its
// buffers. Returns RenderD3D_YUV's result, or 0 when the conversion cannot be made.
int PresentSoftwarePicture(const AVFrame* frame);

// Frees the conversion objects and forgets them.
void FreeSoftwarePicture(void);
