#include "yv12_copy.h"

#include <string.h>

static void CopyPlane(const uint8_t* source, int sourceStride, uint8_t* target, int targetPitch,
                      int width, int rows) {
  for (int row = 0; row < rows; row++) {
    memcpy(target + static_cast<size_t>(row) * targetPitch,
           source + static_cast<ptrdiff_t>(row) * sourceStride, width);
  }
}

void CopyPictureToYv12(const uint8_t* const planes[3], const int strides[3], int width, int height,
                       uint8_t* surface, const Yv12Layout& layout) {
  const size_t lumaBytes = static_cast<size_t>(layout.pitch) * layout.surfaceHeight;
  const int chromaPitch = layout.pitch / 2;
  const size_t chromaBytes = static_cast<size_t>(chromaPitch) * (layout.surfaceHeight / 2);
  uint8_t* v = surface + lumaBytes;
  uint8_t* u = v + chromaBytes;
  CopyPlane(planes[0], strides[0], surface, layout.pitch, width, height);
  // An odd picture leaves one luma column or row of the even surface; repeat the picture's
  // edge there, so that filtering at the edge does not blend in stale bytes.
  if (width & 1) {
    for (int row = 0; row < height; row++) {
      uint8_t* line = surface + static_cast<size_t>(row) * layout.pitch;
      line[width] = line[width - 1];
    }
  }
  if ((height & 1) && height < layout.surfaceHeight) {
    memcpy(surface + static_cast<size_t>(height) * layout.pitch,
           surface + static_cast<size_t>(height - 1) * layout.pitch, EvenSize(width));
  }
  CopyPlane(planes[2], strides[2], v, chromaPitch, ChromaSize(width), ChromaSize(height));
  CopyPlane(planes[1], strides[1], u, chromaPitch, ChromaSize(width), ChromaSize(height));
}
