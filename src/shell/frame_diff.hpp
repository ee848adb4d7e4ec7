#pragma once
// Comparing two frames of a transparent window, and finding what in a frame
// is drawn at all. Frames are premultiplied ARGB, 32 bits a pixel, in memory
// the window system hands us; nothing here knows a toolkit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/shell.hpp"

namespace velkamo::shell {

struct PixelView {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes from one row to the next

  const std::uint32_t* row(int y) const { return reinterpret_cast<const std::uint32_t*>(data + stride * y); }
};

// Where two frames of the same size differ, as tile-aligned rectangles (a
// tile is `tile` pixels square, cut at the frame's edges). Tiles that touch
// along a row are joined, so a changed band costs one rectangle a row of
// tiles. Frames of different sizes differ everywhere.
std::vector<Rect> changed_tiles(const PixelView& before, const PixelView& after, int tile);

// The pixels of `area` whose alpha reaches `threshold`, as rectangles: runs
// along each row, joined with the run just above when they span the same
// columns. This is the outline a window without a compositor is cut to.
std::vector<Rect> opaque_runs(const PixelView& frame, const Rect& area, std::uint8_t threshold);

}  // namespace velkamo::shell
