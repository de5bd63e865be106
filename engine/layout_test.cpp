/*
 * Builds small node trees, runs lay_out over them and compares the resulting boxes, quads, clips
 * and transforms with numbers worked out by hand. Nodes made by box are placed absolutely; run
 * supplies a 1920 x 1080 window at scale 1 unless told otherwise, and expect_rect allows a small
 * tolerance. Boxes are looked up by node index, while quads come in drawing order, so a test that
 * indexes out.quads also pins that order. The last two tests check the window scale and the colour
 * arithmetic without a tree.
 */
#include "engine/layout.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using namespace engine::ui;
using engine::Color;
using engine::Handle;
using engine::Image;

// Sizes are in px and so follow the interface scale; a test that needs an automatic or percentage
// size overwrites the field afterwards. An automatic left or top leaves room for a right or bottom
// anchor.
Style box(Val left, Val top, float w, float h) {
  Style s;
  s.left = left;
  s.top = top;
  s.width = Val::px(w);
  s.height = Val::px(h);
  return s;
}

// With the default Sources no picture has a known size, which the last nine-slice case relies on.
Layout run(const Tree& t, float w = 1920, float h = 1080, float scale = 1, Sources src = {}) {
  return lay_out(t, src, w, h, scale);
}

// The tolerance of 0.001 px absorbs float rounding from percentages and scales; the label names
// the failing table row.
void expect_rect(const Rect& r, Rect want, const char* what) {
  EXPECT_NEAR(r.x, want.x, 1e-3) << what;
  EXPECT_NEAR(r.y, want.y, 1e-3) << what;
  EXPECT_NEAR(r.width, want.width, 1e-3) << what;
  EXPECT_NEAR(r.height, want.height, 1e-3) << what;
}

TEST(Layout, AnchorsAndMarginsPlaceAbsoluteNodes) {
  struct Case {
    const char* what;
    Style style;
    float scale;
    Rect want;
  };
  // Left is automatic, so the right anchor decides: 1920 - 178 - 680 = 1062.
  auto right_top = [] {
    Style s = box(Val::automatic(), Val::px(36), 680, 84);
    s.right = Val::px(178);
    return s;
  }();
  auto bottom_left = [] {
    Style s = box(Val::px(44), Val::automatic(), 84, 84);
    s.bottom = Val::px(34);
    return s;
  }();
  // The usual centring idiom: 50 % of 1920 is 960, and a margin of minus half the width pulls the
  // box back to 885.
  auto centred = [] {
    Style s = box(Val::percent(50), Val::px(8), 150, 150);
    s.margin.left = Val::px(-75);
    return s;
  }();
  // The margins move the box left by half its width and up by its whole height, so its bottom
  // centre sits on the point (576, 540).
  auto badge = [] {
    Style s = box(Val::percent(30), Val::percent(50), 44, 44);
    s.margin.left = Val::px(-22);
    s.margin.top = Val::px(-44);
    return s;
  }();
  // No width is given: with both sides anchored it becomes 1920 - 100 - 20 = 1800. The height is
  // 10 % of 1080.
  auto spanned = [] {
    Style s;
    s.left = Val::px(100);
    s.right = Val::px(20);
    s.top = Val::px(0);
    s.height = Val::percent(10);
    return s;
  }();
  // In the scaled rows px values halve but percentages do not: the centred box keeps its point at
  // 960, while its margin becomes -37.5 and its top 4.
  const Case cases[] = {
      {"right anchor", right_top, 1, {1920 - 178 - 680, 36, 680, 84}},
      {"right anchor scaled", right_top, 0.5f, {1920 - 89 - 340, 18, 340, 42}},
      {"bottom anchor", bottom_left, 1, {44, 1080 - 34 - 84, 84, 84}},
      {"centred by percent and margin", centred, 1, {960 - 75, 8, 150, 150}},
      {"percent keeps to the window when scaled", centred, 0.5f, {960 - 37.5f, 4, 75, 75}},
      {"negative margins hang a badge over its point", badge, 1, {576 - 22, 540 - 44, 44, 44}},
      {"left and right span the width", spanned, 1, {100, 0, 1800, 108}},
  };
  for (const auto& c : cases) {
    Tree t;
    auto id = t.add(c.style);
    auto out = run(t, 1920, 1080, c.scale);
    expect_rect(out.boxes[id.index], c.want, c.what);
  }
}

// Margins count as part of a child on both axes. In the centred row the content is 100 + 10 + 60 =
// 170, leaving 230, so the first child starts at 115 and the second at 115 + 100 + 10 = 225.
TEST(Layout, RowsAndColumnsJustifyAndAlign) {
  struct Case {
    const char* what;
    Direction dir;
    Justify justify;
    Align align;
    Rect first, second;
  };
  // A 400 x 200 parent with two children of 100 x 50 and 60 x 30, the second with 10 left margin.
  const Case cases[] = {
      {"row at the start", Direction::Row, Justify::Start, Align::Start, {0, 0, 100, 50}, {110, 0, 60, 30}},
      {"row centred", Direction::Row, Justify::Center, Align::Center, {115, 75, 100, 50}, {225, 85, 60, 30}},
      {"row at the end", Direction::Row, Justify::End, Align::End, {230, 150, 100, 50}, {340, 170, 60, 30}},
      {"column centred", Direction::Column, Justify::Center, Align::Center, {150, 60, 100, 50}, {175, 110, 60, 30}},
      {"column at the end", Direction::Column, Justify::End, Align::End, {300, 120, 100, 50}, {340, 170, 60, 30}},
  };
  for (const auto& c : cases) {
    Tree t;
    Style p = box(Val::px(0), Val::px(0), 400, 200);
    p.direction = c.dir;
    p.justify = c.justify;
    p.align = c.align;
    auto parent = t.add(p);
    Style a;
    // Relative nodes take part in their parent's row or column, unlike the absolute nodes made by
    // box.
    a.position = Position::Relative;
    a.width = Val::px(100);
    a.height = Val::px(50);
    Style b = a;
    b.width = Val::px(60);
    b.height = Val::px(30);
    // The one-sided margin shows up in cross alignment too: in the centred column the second child
    // takes 70 of 400, so its outer edge is at 165 and its box at 175.
    b.margin.left = Val::px(10);
    auto first = t.add(a, parent);
    auto second = t.add(b, parent);
    auto out = run(t);
    expect_rect(out.boxes[first.index], c.first, c.what);
    expect_rect(out.boxes[second.index], c.second, c.what);
  }
}

// An automatic size comes from the parent when stretched across it, and otherwise from the
// children plus the border. Both sources are tested, the first tree using them on different axes
// of one node.
TEST(Layout, AutoSizesFollowContentAndStretch) {
  Tree t;
  Style col = box(Val::px(10), Val::px(10), 300, 400);
  col.direction = Direction::Column;
  col.align = Align::Stretch;
  auto parent = t.add(col);
  Style row{};
  row.position = Position::Relative;
  row.direction = Direction::Row;
  auto stretched = t.add(row, parent);  // auto width stretches across the column
  Style leaf{};
  leaf.position = Position::Relative;
  leaf.width = Val::px(40);
  leaf.height = Val::px(25);
  t.add(leaf, stretched);
  t.add(leaf, stretched);
  auto out = run(t);
  // Width from the column, height from its tallest child.
  expect_rect(out.boxes[stretched.index], {10, 10, 300, 25}, "stretched row");

  Tree fit;
  Style shrink = box(Val::px(0), Val::px(0), 0, 0);
  // Both sizes go back to automatic, replacing the zeros given to box. The result is 40 + 40 + 2 x
  // 3 = 86 wide and 25 + 2 x 3 = 31 high.
  shrink.width = Val::automatic();
  shrink.height = Val::automatic();
  shrink.border = Border::uniform(3, Color{1, 1, 1, 1});
  auto p2 = fit.add(shrink);
  fit.add(leaf, p2);
  fit.add(leaf, p2);
  auto out2 = run(fit);
  expect_rect(out2.boxes[p2.index], {0, 0, 86, 31}, "content plus borders");
  // Children sit inside the border.
  expect_rect(out2.boxes[fit.children(p2)[1].index], {43, 3, 40, 25}, "second child inside the border");
}

// A clip travels with the quad instead of altering its rectangle, so a picture is revealed without
// being squeezed.
TEST(Layout, ClippingCutsChildrenToTheWindow) {
  // A seal: the window grows from the bottom of the cold seal and shows that much of the lit one.
  for (float percent : {0.0f, 50.0f, 100.0f}) {
    Tree t;
    Style cold = box(Val::px(44), Val::automatic(), 84, 84);
    cold.bottom = Val::px(34);
    auto c = t.add(cold);
    Style window = box(Val::px(0), Val::automatic(), 84, 0);
    // The percentage refers to the 84 px parent: at 50 the window is 42 high. Being anchored at
    // the bottom, its top edge moves up as it grows.
    window.height = Val::percent(percent);
    window.bottom = Val::px(0);
    window.clip = true;
    auto w = t.add(window, c);
    // Anchored to the bottom of the window as well, so the lit picture stays exactly over the cold
    // one whatever the window's height.
    Style lit = box(Val::px(0), Val::automatic(), 84, 84);
    lit.bottom = Val::px(0);
    lit.picture = Picture{Handle<Image>{7}, Color{1, 1, 1, 1}, false, std::nullopt};
    t.add(lit, w);
    auto out = run(t);
    const float top = 1080 - 34 - 84;
    // A clip without area drops the quad altogether, so there is no first quad to look at and the
    // remaining checks are skipped.
    if (percent == 0) {
      EXPECT_TRUE(out.quads.empty()) << "an empty window shows nothing of the lit seal";
      continue;
    }
    ASSERT_EQ(out.quads.size(), 1u);
    const auto& q = out.quads[0];
    expect_rect(q.rect, {44, top, 84, 84}, "the lit seal is never resized");
    ASSERT_TRUE(q.clip.has_value());
    // At 50 percent h is 42, and the clip runs from 962 + 42 = 1004 down to 1046.
    const float h = 84 * percent / 100;
    expect_rect(*q.clip, {44, top + 84 - h, 84, h}, "clipped from the bottom up");
  }

  // Nested clips intersect; a node outside every clip is dropped.
  Tree t;
  auto outer = t.add([] {
    Style s = box(Val::px(0), Val::px(0), 100, 100);
    s.clip = true;
    return s;
  }());
  // Placed inside the outer node, this covers 50 to 150 on both axes, and the outer clip cuts that
  // to 50 to 100.
  auto inner = t.add(
      [] {
        Style s = box(Val::px(50), Val::px(50), 100, 100);
        s.clip = true;
        return s;
      }(),
      outer);
  Style fill = box(Val::px(0), Val::px(0), 200, 200);
  fill.background = Color{1, 0, 0, 1};
  t.add(fill, inner);
  Style away = box(Val::px(300), Val::px(0), 10, 10);
  away.background = Color{0, 1, 0, 1};
  t.add(away, outer);
  auto out = run(t);
  // The outer and inner nodes have nothing to draw themselves, and the green box at x = 300 lies
  // outside the outer clip, so the red fill alone is left.
  ASSERT_EQ(out.quads.size(), 1u);
  expect_rect(*out.quads[0].clip, {50, 50, 50, 50}, "intersection of both clips");
}

// A sliced picture gives nine quads row by row from the top left: 0 is the first corner, 4 the
// centre and 8 the last corner. Corners never grow past their size in the picture, but shrink when
// the frame is smaller than it.
TEST(Layout, NineSliceKeepsCornersAndStretchesTheRest) {
  auto sized = [](std::uint32_t w, std::uint32_t h) {
    Sources s;
    // Answers with the same size for whatever handle is asked, so the handle's number in the frame
    // below is arbitrary.
    s.picture_size = [w, h](Handle<Image>) { return std::optional<std::array<std::uint32_t, 2>>{{w, h}}; };
    return s;
  };
  auto frame = [](float w, float h, bool flip) {
    Tree t;
    Style s = box(Val::px(720), Val::px(110), w, h);
    s.picture = Picture{Handle<Image>{3}, Color{1, 1, 1, 1}, flip, NineSlice::uniform(44, 1.0f)};
    t.add(s);
    return t;
  };
  {
    auto out = run(frame(760, 800, false), 1920, 1080, 1, sized(256, 256));
    ASSERT_EQ(out.quads.size(), 9u);
    expect_rect(out.quads[0].rect, {720, 110, 44, 44}, "top left corner at its own size");
    // What is left between the corners: 760 - 2 x 44 = 672 by 800 - 2 x 44 = 712.
    expect_rect(out.quads[4].rect, {764, 154, 672, 712}, "centre stretched");
    expect_rect(out.quads[8].rect, {1436, 866, 44, 44}, "bottom right corner");
    expect_rect(out.quads[4].uv, {44.0f / 256, 44.0f / 256, 168.0f / 256, 168.0f / 256}, "centre of the picture");
  }
  {
    // Scaled down: the canvas at 0.5 makes the frame 380 x 400, still larger than the picture.
    auto out = run(frame(760, 800, false), 1920, 1080, 0.5f, sized(256, 256));
    expect_rect(out.quads[0].rect, {360, 55, 44, 44}, "corners capped at their picture size");
  }
  {
    // A frame smaller than the picture shrinks its corners with it.
    auto out = run(frame(64, 128, false), 1920, 1080, 1, sized(256, 256));
    // The tighter axis decides: 64 / 256 = 0.25 against 128 / 256 = 0.5, so a corner is 44 x 0.25
    // = 11 on both sides.
    expect_rect(out.quads[0].rect, {720, 110, 11, 11}, "corners follow a small frame down");
  }
  {
    auto out = run(frame(760, 800, true), 1920, 1080, 1, sized(256, 256));
    // Flipped: the picture's left column lands on the right, read backwards.
    expect_rect(out.quads[0].rect, {1436, 110, 44, 44}, "flipped corner on the right");
    // Reading starts at the slice's inner edge and the negative width runs back to the picture's
    // left border.
    EXPECT_NEAR(out.quads[0].uv.x, 44.0f / 256, 1e-6);
    EXPECT_NEAR(out.quads[0].uv.width, -44.0f / 256, 1e-6);
  }
  {
    auto out = run(frame(760, 800, false));  // size unknown: stretched whole
    ASSERT_EQ(out.quads.size(), 1u);
    expect_rect(out.quads[0].uv, {0, 0, 1, 1}, "whole picture");
  }
}

// Quads keep their unturned rectangles and carry the matrix beside them, so these checks push
// points of the layout through that matrix.
TEST(Layout, TransformsTurnAndScaleAboutTheCentreAndCarryToChildren) {
  Tree t;
  Style bar = box(Val::px(100), Val::px(100), 90, 6);
  bar.background = Color{0.55f, 0.04f, 0.05f, 1};
  bar.transform.rotation = static_cast<float>(M_PI / 2);
  auto id = t.add(bar);
  Style child = box(Val::px(0), Val::px(0), 10, 6);
  child.background = Color{1, 1, 1, 1};
  t.add(child, id);
  auto out = run(t);
  ASSERT_EQ(out.quads.size(), 2u);
  // A quarter turn clockwise about (145, 103): the left end goes to the top.
  auto left_end = out.quads[0].transform.apply({100, 103});
  EXPECT_NEAR(left_end.x, 145, 1e-3);
  EXPECT_NEAR(left_end.y, 58, 1e-3);
  // The child's corner lies (-45, -3) from the parent's centre. A clockwise quarter turn with y
  // pointing down makes that (3, -45), which lands on (148, 58).
  auto child_corner = out.quads[1].transform.apply({100, 100});
  EXPECT_NEAR(child_corner.x, 148, 1e-3);
  EXPECT_NEAR(child_corner.y, 58, 1e-3);

  // A banner title popping in at 2.3 times its size, about its centre; translation in px
  // follows the interface scale.
  Tree pop;
  Style title = box(Val::px(0), Val::px(0), 100, 40);
  title.background = Color{1, 1, 1, 1};
  title.transform.scale_x = title.transform.scale_y = 2.3f;
  title.transform.x = 10;
  pop.add(title);
  // At scale 0.5 the title is 50 x 20 with its centre at (25, 10). The corner goes to 25 - 57.5 +
  // 5 = -27.5 and 10 - 23 = -13, the shift of 10 px having become 5.
  auto o2 = run(pop, 1920, 1080, 0.5f);
  const auto& m = o2.quads[0].transform;
  auto tl = m.apply({0, 0});
  EXPECT_NEAR(tl.x, 25 - 2.3f * 25 + 5, 1e-3);
  EXPECT_NEAR(tl.y, 10 - 2.3f * 10, 1e-3);
  EXPECT_TRUE(m.axis_aligned());
}

// Quads are ordered by z first and then by creation, and a child is drawn with its parent's layer:
// the inner box sets no z, yet comes after the page at 110.
TEST(Layout, StackingHidingBordersAndMaterials) {
  Tree t;
  Style page = box(Val::px(0), Val::px(0), 100, 100);
  page.background = Color{0, 0, 0, 0.7f};
  page.z = 110;
  auto root = t.add(page);
  Style inside = box(Val::px(10), Val::px(10), 10, 10);
  inside.background = Color{1, 1, 1, 1};
  auto in = t.add(inside, root);
  Style hud = box(Val::px(0), Val::px(0), 50, 50);
  hud.background = Color{0, 1, 0, 1};
  auto later = t.add(hud);  // created later, but below the page
  Style hidden = hud;
  hidden.visibility = Visibility::Hidden;
  auto gone = t.add(hidden);
  t.add(hud, gone);  // hidden with its parent
  Style badge = box(Val::px(200), Val::px(0), 44, 44);
  // The radius of 50 is a percentage. On a 44 px box it gives 22, so the top and bottom pieces are
  // each 22 high and the straight sides have length 44 - 22 - 22 = 0.
  badge.border = Border::uniform(3, Color{1, 0.29f, 0.11f, 1}, 50);
  // A different left colour would show up as an extra quad if a straight left side were produced.
  badge.border.left_color = Color{0, 0, 1, 1};
  auto b = t.add(badge);
  Style emblem = box(Val::px(0), Val::px(300), 650, 468);
  emblem.material = 4;
  emblem.background = Color{1, 0, 0, 1};
  auto e = t.add(emblem);

  auto out = run(t);
  std::vector<std::uint32_t> nodes;
  for (const auto& q : out.quads) nodes.push_back(q.node.index);
  // A round badge's ring lies whole in its top and bottom halves: no straight sides.
  EXPECT_EQ(nodes, (std::vector<std::uint32_t>{later.index, b.index, b.index, e.index, root.index, in.index}));
  // Hidden nodes keep their place in the layout.
  expect_rect(out.boxes[gone.index], {0, 0, 50, 50}, "hidden box");
  const auto& top = out.quads[1];
  expect_rect(top.rect, {200, 0, 44, 22}, "the top piece reaches over the rounded corners");
  expect_rect(top.shape, {200, 0, 44, 44}, "cut from the badge's shape");
  // The border's width on each side, which leaves the middle of the ring open.
  EXPECT_EQ(top.hole, (std::array<float, 4>{3, 3, 3, 3}));
  EXPECT_EQ(top.color.r, 1);
  EXPECT_NEAR(top.radius[0], 22, 1e-4) << "50 % of a 44 box is a circle";
  EXPECT_EQ(out.quads[3].kind, Quad::Kind::Material);
  EXPECT_EQ(out.quads[3].material, 4u);
}

// Joins fit_scale with centring, the way a fixed 1920 x 1080 canvas fills any window. For 1366 x
// 768 the height is the tighter side: 768 / 1080 = 0.7111 gives a width of 1365.33 and a third of
// a pixel on each side.
TEST(Layout, TheCanvasSitsCentredInAnyWindow) {
  struct Case {
    float w, h;
    Rect want;
  };
  const Case cases[] = {
      {1920, 1080, {0, 0, 1920, 1080}},
      {2560, 1080, {320, 0, 1920, 1080}},  // wider than 16:9: bands left and right
      {1366, 768, {0.3333f, 0, 1365.33f, 768}},
      {1280, 1024, {0, 152, 1280, 720}},  // taller: bands above and below
      {300, 150, {-42, -33, 384, 216}},   // the scale's floor: the canvas overflows, still centred
  };
  for (const auto& c : cases) {
    Tree t;
    Style root;
    // Percentages ignore the scale, so the root covers the window while the px canvas inside it
    // shrinks.
    root.width = Val::percent(100);
    root.height = Val::percent(100);
    root.justify = Justify::Center;
    root.align = Align::Center;
    auto r = t.add(root);
    Style canvas;
    canvas.position = Position::Relative;
    canvas.width = Val::px(1920);
    canvas.height = Val::px(1080);
    auto cv = t.add(canvas, r);
    auto out = run(t, c.w, c.h, fit_scale(c.w, c.h));
    Rect got = out.boxes[cv.index];
    EXPECT_NEAR(got.x, c.want.x, 0.01) << c.w << "x" << c.h;
    EXPECT_NEAR(got.y, c.want.y, 0.01) << c.w << "x" << c.h;
    EXPECT_NEAR(got.width, c.want.width, 0.01) << c.w << "x" << c.h;
    EXPECT_NEAR(got.height, c.want.height, 0.01) << c.w << "x" << c.h;
  }
}

// An infinite or undefined position or rotation drops that node's quad, and the nodes around it
// are drawn as usual.
TEST(Layout, NonFinitePlacesAreLeftOut) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  for (float v : {inf, -inf, nan}) {
    Tree t;
    Style marker = box(Val::percent(v), Val::percent(50), 44, 44);
    marker.background = Color{1, 1, 1, 1};
    t.add(marker);
    Style turned = box(Val::px(0), Val::px(0), 10, 10);
    turned.background = Color{1, 1, 1, 1};
    turned.transform.rotation = v;
    t.add(turned);
    Style fine = box(Val::px(0), Val::px(0), 10, 10);
    fine.background = Color{1, 0, 0, 1};
    auto ok = t.add(fine);
    auto out = run(t);
    ASSERT_EQ(out.quads.size(), 1u) << v;
    EXPECT_EQ(out.quads[0].node, ok);
  }
}

// The scale is the smaller of the two ratios, for example 1280 / 1920 = 0.6667 against 1024 /
// 1080, with a floor of 0.2. A size that is not a number gives 1.
TEST(Layout, FitScaleFitsTheCanvasIntoTheWindow) {
  struct Case {
    float w, h, factor, want;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {1920, 1080, 1, 1.0f},      {1600, 900, 1, 0.833333f}, {1366, 768, 1, 0.711111f}, {2560, 1080, 1, 1.0f},
      {1280, 1024, 1, 0.666667f}, {3840, 2160, 2, 1.0f},     {300, 150, 1, 0.2f},       {0, 0, 1, 0.2f},
      {nan, 1080, 1, 1.0f},       {1920, nan, 1, 1.0f},
  };
  // The factor turns physical pixels into logical ones first: 3840 x 2160 at 2 counts as 1920 x
  // 1080.
  for (const auto& c : cases)
    EXPECT_NEAR(fit_scale(c.w / c.factor, c.h / c.factor), c.want, 1e-6) << c.w << "x" << c.h << " at " << c.factor;
}

TEST(Layout, ColoursLightenInOklchAndMixInSrgb) {
  auto gold = Color::srgb(0.69f, 0.541f, 0.243f);
  auto remark = to_srgb(lighten(gold, 0.15f));
  EXPECT_NEAR(remark.r, 0.88f, 0.01f);
  EXPECT_NEAR(remark.g, 0.725f, 0.01f);
  EXPECT_NEAR(remark.b, 0.43f, 0.01f);
  EXPECT_EQ(remark.a, 1.0f);
  // Lightness caps at 1: white stays white, and alpha is kept.
  auto white = to_srgb(lighten(Color{1, 1, 1, 0.5f}, 0.3f));
  EXPECT_NEAR(white.r, 1, 1e-3);
  EXPECT_NEAR(white.b, 1, 1e-3);
  EXPECT_EQ(white.a, 0.5f);
  // Glowing colours above 1 survive the encoding, and the mix is linear in it.
  auto hot = to_srgb(Color{3, 1, 0.25f, 1});
  EXPECT_NEAR(hot.r, 1.6125f, 1e-3);
  EXPECT_NEAR(hot.g, 1.0f, 1e-4);
  EXPECT_NEAR(hot.b, 0.5371f, 1e-3);
  auto bone = Srgb{0.851f, 0.804f, 0.706f, 1};
  // The weight of an exponential decay after 0.2 at a rate of 3.5, that is exp(-0.7).
  const float k = std::exp(-3.5f * 0.2f);
  EXPECT_NEAR(k, 0.4966f, 1e-4);
  auto m = mix(bone, hot, k);
  // The third argument is the share of the second colour, so red is about 0.503 x 0.851 + 0.497 x
  // 1.6125 = 1.229; values above 1 are not cut off.
  EXPECT_NEAR(m.r, (1 - k) * 0.851f + k * 1.6125f, 1e-3);
  auto back = from_srgb(to_srgb(gold));
  EXPECT_NEAR(back.g, gold.g, 1e-5);
}

}  // namespace
