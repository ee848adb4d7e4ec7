/*
 * Finds the tile-aligned rectangles where two premultiplied ARGB frames differ, and the rectangles
 * of a frame's pixels whose alpha reaches a threshold. changed_tiles walks the frame in bands one
 * tile high, marks the changed tile columns of each band, then merges neighbouring marked columns.
 * opaque_runs scans runs along each row and extends a rectangle downward while the next row has a
 * run over exactly the same columns.
 */
#include "shell/frame_diff.hpp"

#include <algorithm>
#include <cstring>

namespace velkamo::shell {

std::vector<Rect> changed_tiles(const PixelView& before, const PixelView& after, int tile) {
  std::vector<Rect> out;
  const int w = after.width, h = after.height;
  if (w <= 0 || h <= 0) return out;
  // A size change or a missing previous frame marks the whole frame as changed, as for the first
  // frame after a resize.
  if (before.width != w || before.height != h || !before.data) {
    out.push_back({0, 0, w, h});
    return out;
  }
  // A tile of 0 or less is taken as 1, which also keeps the divisions and steps by tile defined.
  tile = std::max(1, tile);
  // Columns round up so a partial tile at the right edge counts: width 100 with tile 32 gives 4
  // columns, the last 4 pixels wide.
  const int columns = (w + tile - 1) / tile;
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  std::vector<char> changed(columns);
  for (int y0 = 0; y0 < h; y0 += tile) {
    const int y1 = std::min(h, y0 + tile);
    std::fill(changed.begin(), changed.end(), 0);
    int left = columns;  // tiles of this band not yet known to differ
    // The rows of a band stop being compared once every column is marked, since further rows
    // cannot change the result.
    for (int y = y0; y < y1 && left > 0; ++y) {
      const std::uint32_t* a = before.row(y);
      const std::uint32_t* b = after.row(y);
      // Most rows of an overlay are the same from frame to frame: one
      // comparison settles them.
      if (std::memcmp(a, b, row_bytes) == 0) continue;
      for (int c = 0; c < columns; ++c) {
        if (changed[c]) continue;
        const int x0 = c * tile;
        const int n = std::min(tile, w - x0);
        if (std::memcmp(a + x0, b + x0, static_cast<std::size_t>(n) * 4) != 0) {
          changed[c] = 1;
          --left;
        }
      }
    }
    // Neighbouring marked columns merge: with width 160, tile 32 and columns 1, 2 and 4 marked,
    // the band yields x 32 width 64 and x 128 width 32.
    for (int c = 0; c < columns;) {
      if (!changed[c]) {
        ++c;
        continue;
      }
      int end = c;
      while (end < columns && changed[end]) ++end;
      const int x0 = c * tile;
      // min(w, ...) cuts the last tile at the right edge, and y1 - y0 cuts the last band at the
      // bottom.
      out.push_back({x0, y0, std::min(w, end * tile) - x0, y1 - y0});
      c = end;
    }
  }
  return out;
}

std::vector<Rect> opaque_runs(const PixelView& frame, const Rect& area, std::uint8_t threshold) {
  std::vector<Rect> out;
  const int x0 = std::max(0, area.x), y0 = std::max(0, area.y);
  const int x1 = std::min(frame.width, area.x + area.width), y1 = std::min(frame.height, area.y + area.height);
  // The area is clipped to the frame first, so an area wholly outside it or a frame without data
  // gives no rectangles.
  if (x0 >= x1 || y0 >= y1 || !frame.data) return out;
  // Runs of the row above, still open for joining: index into `out`.
  std::vector<std::size_t> above, here;
  for (int y = y0; y < y1; ++y) {
    const std::uint32_t* p = frame.row(y);
    here.clear();
    std::size_t k = 0;  // the first run above that may still match
    for (int x = x0; x < x1;) {
      // The alpha is taken from the top byte of each 32-bit pixel.
      if ((p[x] >> 24) < threshold) {
        ++x;
        continue;
      }
      int end = x;
      while (end < x1 && (p[end] >> 24) >= threshold) ++end;
      while (k < above.size() && out[above[k]].x < x) ++k;
      // Only an exact column match extends a rectangle: a run over columns 10..19 under a run over
      // 10..19 grows it to height 2, while a run over 10..20 starts a new one.
      if (k < above.size() && out[above[k]].x == x && out[above[k]].width == end - x) {
        out[above[k]].height += 1;
        here.push_back(above[k]);
        ++k;
      } else {
        out.push_back({x, y, end - x, 1});
        here.push_back(out.size() - 1);
      }
      x = end;
    }
    // Rectangles not continued in this row leave `above`, so a rectangle only grows through
    // consecutive rows.
    std::swap(above, here);
  }
  return out;
}

}  // namespace velkamo::shell
