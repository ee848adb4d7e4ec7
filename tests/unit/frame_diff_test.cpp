#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "shell/frame_diff.hpp"

using namespace velkamo::shell;

namespace {

// A frame of premultiplied ARGB pixels, one row after another (with a few
// bytes of padding a row, as image surfaces have).
struct Frame {
  int width, height;
  std::size_t stride;
  std::vector<std::uint8_t> bytes;
  Frame(int w, int h) : width(w), height(h), stride(w * 4 + 16), bytes(stride * h, 0) {}
  std::uint32_t& at(int x, int y) { return reinterpret_cast<std::uint32_t*>(bytes.data() + stride * y)[x]; }
  void fill(int x0, int y0, int w, int h, std::uint32_t v) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) at(x, y) = v;
  }
  PixelView view() const { return {bytes.data(), width, height, stride}; }
};

std::vector<std::array<int, 4>> flat(const std::vector<Rect>& rects) {
  std::vector<std::array<int, 4>> out;
  for (const Rect& r : rects) out.push_back({r.x, r.y, r.width, r.height});
  return out;
}

}  // namespace

TEST(ChangedTiles, OnlyTheTilesThatDifferAreGivenAndTouchingOnesAreJoinedAlongARow) {
  Frame a(100, 70), b(100, 70);
  EXPECT_TRUE(changed_tiles(a.view(), b.view(), 32).empty());

  // One pixel: its tile, cut at the frame's edge where the tile would pass it.
  b.at(99, 69) = 0xff000000;
  EXPECT_EQ(flat(changed_tiles(a.view(), b.view(), 32)), (std::vector<std::array<int, 4>>{{96, 64, 4, 6}}));

  // A box across two tile columns and two bands: one rectangle a band.
  b.fill(20, 10, 30, 30, 0x80402010);
  EXPECT_EQ(flat(changed_tiles(a.view(), b.view(), 32)),
            (std::vector<std::array<int, 4>>{{0, 0, 64, 32}, {0, 32, 64, 32}, {96, 64, 4, 6}}));

  // Something that only goes away (a pixel back to transparent) differs too.
  Frame c = b;
  c.at(21, 11) = 0;
  EXPECT_EQ(flat(changed_tiles(b.view(), c.view(), 32)), (std::vector<std::array<int, 4>>{{0, 0, 32, 32}}));

  // Padding bytes past a row's end are not compared.
  Frame d = c;
  d.bytes[d.stride - 1] = 0x55;
  EXPECT_TRUE(changed_tiles(c.view(), d.view(), 32).empty());
}

TEST(ChangedTiles, AFrameOfAnotherSizeOrNoFrameBeforeDiffersEverywhere) {
  Frame a(40, 30), b(41, 30);
  EXPECT_EQ(flat(changed_tiles(a.view(), b.view(), 16)), (std::vector<std::array<int, 4>>{{0, 0, 41, 30}}));
  EXPECT_EQ(flat(changed_tiles(PixelView{}, a.view(), 16)), (std::vector<std::array<int, 4>>{{0, 0, 40, 30}}));
  EXPECT_TRUE(changed_tiles(a.view(), PixelView{}, 16).empty());
}

TEST(OpaqueRuns, RowsOfOpaqueEnoughPixelsJoinedWhereTheyLineUp) {
  Frame f(20, 10);
  f.fill(2, 1, 5, 3, 0xff112233);   // a block: one rectangle
  f.fill(10, 1, 3, 1, 0x7f000000);  // too faint to belong
  f.fill(10, 2, 3, 1, 0x80000000);  // just opaque enough
  f.at(4, 4) = 0xff000000;          // a pixel under the block: a run of its own
  const Rect all{0, 0, 20, 10};
  EXPECT_EQ(flat(opaque_runs(f.view(), all, 128)),
            (std::vector<std::array<int, 4>>{{2, 1, 5, 3}, {10, 2, 3, 1}, {4, 4, 1, 1}}));
  // Only inside the area asked about, and cut to it.
  EXPECT_EQ(flat(opaque_runs(f.view(), Rect{3, 2, 20, 1}, 128)),
            (std::vector<std::array<int, 4>>{{3, 2, 4, 1}, {10, 2, 3, 1}}));
  EXPECT_TRUE(opaque_runs(f.view(), Rect{-5, -5, 4, 4}, 128).empty());
  // A shape whose rows differ keeps each row's own run.
  Frame g(8, 3);
  g.fill(1, 0, 2, 1, 0xff000000);
  g.fill(1, 1, 3, 1, 0xff000000);
  g.fill(1, 2, 3, 1, 0xff000000);
  EXPECT_EQ(flat(opaque_runs(g.view(), Rect{0, 0, 8, 3}, 1)),
            (std::vector<std::array<int, 4>>{{1, 0, 2, 1}, {1, 1, 3, 2}}));
}
