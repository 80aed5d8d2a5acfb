// Copies a YUV 4:2:0 planar picture (Y, U, V planes, each with its own line size, as a
// decoded frame carries them) into the memory of a locked YV12 surface.
#pragma once

#include <stdint.h>

// A YV12 surface of `surfaceHeight` rows (even) at luma pitch `pitch` (even): the Y plane,
// then the V plane, then the U plane, the chroma planes at pitch/2 with surfaceHeight/2 rows.
struct Yv12Layout {
  int pitch;
  int surfaceHeight;
};

// Chroma planes of a picture hold (width + 1) / 2 columns and (height + 1) / 2 rows.
inline int ChromaSize(int lumaSize) { return (lumaSize + 1) / 2; }
// Surfaces are made with even sizes, so that odd pictures keep their last chroma row and column.
inline int EvenSize(int size) { return (size + 1) & ~1; }

// `planes` and `strides` as in a decoded frame (index 0 Y, 1 U, 2 V). The picture must fit:
// EvenSize(width) <= pitch and EvenSize(height) <= surfaceHeight. The luma column or row
// that an odd size leaves over in the surface repeats the picture's edge.
void CopyPictureToYv12(const uint8_t* const planes[3], const int strides[3], int width, int height,
                       uint8_t* surface, const Yv12Layout& layout);
