// Linearisation table and natural cubic spline; the receive ring buffer.
#include "plugin/TLinTable.h"
#include "plugin/TQueue.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using kv::TLinTable;
using kv::TSpline;

TEST(LinTable, OnePointLeavesReadingsUnchanged) {
  TLinTable table(30, true);
  EXPECT_EQ(table.Evaluate(1234), 1234);
  table.Add(1000, 20);
  EXPECT_EQ(table.Evaluate(1234), 1234);
  EXPECT_EQ(table.Evaluate(-5), -5);
}

TEST(LinTable, TwoPointsInterpolateLinearlyEvenWithSpline) {
  TLinTable table(30, true);
  table.Add(1000, 20);
  table.Add(2000, 50);
  table.Normalize();
  EXPECT_DOUBLE_EQ(table.Evaluate(1500), 35);
  EXPECT_DOUBLE_EQ(table.Evaluate(1000), 20); // exact point
  EXPECT_DOUBLE_EQ(table.Evaluate(0), -10);   // first segment extended
  EXPECT_DOUBLE_EQ(table.Evaluate(3000), 80); // last segment extended
}

TEST(LinTable, LinearInterpolationOfSeveralPointsUsesTheSurroundingSegment) {
  TLinTable table(30, false);
  table.Add(0, 0);
  table.Add(10, 100);
  table.Add(20, 120);
  table.Normalize();
  EXPECT_DOUBLE_EQ(table.Evaluate(5), 50);
  EXPECT_DOUBLE_EQ(table.Evaluate(10), 100);
  EXPECT_DOUBLE_EQ(table.Evaluate(15), 110);
  EXPECT_DOUBLE_EQ(table.Evaluate(30), 140);
  EXPECT_DOUBLE_EQ(table.Evaluate(-10), -100);
}

TEST(LinTable, ThreePointsWithSplineGiveTheSplineValue) {
  TLinTable table(30, true);
  table.Add(0, 0);
  table.Add(1, 1);
  table.Add(2, 0);
  table.Normalize();
  EXPECT_DOUBLE_EQ(table.Evaluate(1), 1);
  EXPECT_DOUBLE_EQ(table.Evaluate(0.5), 0.6875);
  EXPECT_DOUBLE_EQ(table.Evaluate(1.5), 0.6875);
  // The same table without the spline interpolates linearly.
  table.SetUseSpline(false);
  EXPECT_DOUBLE_EQ(table.Evaluate(0.5), 0.5);
}

TEST(LinTable, NormaliseSortsAndDropsRepeatedAD) {
  TLinTable table(30, false);
  table.Add(2000, 50);
  table.Add(1000, 20);
  table.Add(1000, 25);
  table.Normalize();
  ASSERT_EQ(table.Count(), 2);
  EXPECT_EQ(table.AD(0), 1000);
  EXPECT_EQ(table.Value(0), 20);
  EXPECT_EQ(table.AD(1), 2000);
  EXPECT_EQ(table.Value(1), 50);
}

TEST(LinTable, FullTableRefusesTheNextPointAndCopyKeepsCapacity) {
  TLinTable table(30, false);
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(table.Add(static_cast<float>(i * 10), static_cast<float>(i)), i);
  EXPECT_EQ(table.Add(1000, 1), -1);
  EXPECT_EQ(table.Count(), 30);

  TLinTable small(5, true);
  small.Assign(table);
  EXPECT_EQ(small.Count(), 5);
  EXPECT_EQ(small.Capacity(), 5);
  small.Delete(0);
  EXPECT_EQ(small.AD(0), 10);
  small.Clear();
  EXPECT_EQ(small.Count(), 0);
  EXPECT_EQ(small.Capacity(), 5);
}

TEST(Spline, SetupFailuresLeaveItInvalid) {
  TSpline spline;
  const double x1[] = {1};
  const double y1[] = {1};
  EXPECT_EQ(spline.Setup(x1, y1, 1), 4);
  EXPECT_FALSE(spline.Valid());
  EXPECT_EQ(spline.Evaluate(1), 0);

  const double xDown[] = {0, 2, 1};
  const double y3[] = {0, 1, 2};
  EXPECT_EQ(spline.Setup(xDown, y3, 3), 3);
  EXPECT_FALSE(spline.Valid());

  const double xSame[] = {0, 1, 1};
  EXPECT_EQ(spline.Setup(xSame, y3, 3), 2);
  EXPECT_FALSE(spline.Valid());

  const double xGood[] = {0, 1, 2};
  const double yGood[] = {0, 1, 0};
  EXPECT_EQ(spline.Setup(xGood, yGood, 3), 0);
  EXPECT_TRUE(spline.Valid());
  EXPECT_DOUBLE_EQ(spline.Evaluate(0.5), 0.6875);
  // Outside the points the end pieces are extended: the first piece is
  // y = 1.5 t - 0.5 t^3, the last 1 - 1.5 (t-1)^2 + 0.5 (t-1)^3.
  EXPECT_DOUBLE_EQ(spline.Evaluate(-1), -1.5 + 0.5);
  EXPECT_DOUBLE_EQ(spline.Evaluate(3), 1 - 1.5 * 4 + 0.5 * 8);
}

TEST(Spline, PassesThroughEveryPointOfALoggerTable) {
  const double x[] = {94, 457, 1423, 2048, 3136, 4036};
  const double y[] = {139.95, 80.00, 40.01, 25.00, -0.02, -50.01};
  TSpline spline;
  ASSERT_EQ(spline.Setup(x, y, 6), 0);
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(spline.Evaluate(x[i]), y[i], 1e-9) << i;
}

TEST(Queue, KeepsOrderAndOverwritesTheOldestWhenFull) {
  kv::TBufferBase ring(1, 4);
  for (std::uint8_t b = 1; b <= 6; ++b)
    ring.Put(&b);
  EXPECT_EQ(ring.Count(), 4);
  std::uint8_t out = 0;
  EXPECT_FALSE(ring.Peek(4, &out));
  EXPECT_FALSE(ring.Peek(-1, &out));
  for (std::uint8_t expected = 3; expected <= 6; ++expected) {
    ASSERT_TRUE(ring.Pop(&out));
    EXPECT_EQ(out, expected);
  }
  EXPECT_FALSE(ring.Pop(&out));
  EXPECT_EQ(ring.Count(), 0);
}

TEST(Queue, ReversedStorageReadsTheSameOrder) {
  kv::TBufferBase ring(2, 3);
  ring.SetReversed(true);
  for (std::uint16_t v : {100, 200, 300, 400}) {
    ring.Put(&v);
  }
  std::uint16_t out = 0;
  ASSERT_TRUE(ring.Peek(0, &out));
  EXPECT_EQ(out, 200);
  ASSERT_TRUE(ring.Peek(2, &out));
  EXPECT_EQ(out, 400);
  ring.Clear();
  EXPECT_EQ(ring.Count(), 0);
}

TEST(Queue, ByteQueueHoldsAWholeMemoryImage) {
  kv::TQueue queue;
  EXPECT_EQ(queue.Capacity(), 131072);
  for (int i = 0; i < 131072; ++i)
    queue.PutByte(static_cast<std::uint8_t>(i * 7));
  EXPECT_EQ(queue.Count(), 131072);
  std::uint8_t b = 0;
  ASSERT_TRUE(queue.PeekByte(131071, b));
  EXPECT_EQ(b, static_cast<std::uint8_t>(131071 * 7));
  ASSERT_TRUE(queue.PopByte(b));
  EXPECT_EQ(b, 0);
}

} // namespace
