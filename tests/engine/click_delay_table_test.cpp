// The recorded rhythm is what makes the clicks feel human: pin its figures so
// an edit to the rows cannot quietly change how the clicker plays.
#include "engine/state/click_delay_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "engine/clicker/click_thread.h"

namespace norvex::test {
namespace {

using Pick = std::int32_t (*)(const ClickDelay&);

// Pick functions for column, one per figure the tests look at; cycleOf adds a row's gap and hold.
std::int32_t gapOf(const ClickDelay& row) {
  return row.gapMs;
}
std::int32_t holdOf(const ClickDelay& row) {
  return row.holdMs;
}
std::int32_t cycleOf(const ClickDelay& row) {
  return row.gapMs + row.holdMs;
}

// One value per table row, in row order, as doubles so the statistics below need no casts.
std::vector<double> column(Pick pick) {
  std::vector<double> values;
  for (const ClickDelay& row : clickDelayTable) values.push_back(pick(row));
  return values;
}

// Nearest rank: the value at sorted index ceil(p/100 * n) - 1.
double nearestRank(const std::vector<double>& sorted, double p) {
  // For the table's 667 values, p=5 gives ceil(33.35)=34, so index 33; p=95 gives
  // ceil(633.65)=634, so index 633.
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * sorted.size()));
  return sorted[rank - 1];
}

// Linear interpolation between closest ranks, as numpy does it by default.
double interpolated(const std::vector<double>& sorted, double p) {
  // For 667 values, p=5 gives pos 33.3, between indices 33 and 34, and p=95 gives 632.7, between
  // 632 and 633. ColumnFigures' equality checks therefore need each of those pairs of neighbours
  // to be equal.
  const double pos = p / 100.0 * (sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(pos);
  // At p=100, pos lands on the last index, which has no upper neighbour.
  if (lo + 1 >= sorted.size()) return sorted[lo];
  return sorted[lo] + (pos - lo) * (sorted[lo + 1] - sorted[lo]);
}

double mean(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / v.size();
}

double pearson(const std::vector<double>& x, const std::vector<double>& y) {
  const double mx = mean(x);
  const double my = mean(y);
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  // Pearson's r: the covariance over the product of both spreads, ranging from -1 to 1.
  return sxy / std::sqrt(sxx * syy);
}

// With dropLast as x and dropFirst as y, pair i is element i with element i+1, so 667 values give
// 666 pairs for a lag-one correlation.
std::vector<double> dropFirst(std::vector<double> v) {
  return {v.begin() + 1, v.end()};
}
std::vector<double> dropLast(std::vector<double> v) {
  return {v.begin(), v.end() - 1};
}

TEST(ClickDelayTable, OpensWithTheRecordedRowsAndKeepsTheLandmarks) {
  // A change in the row count moves the median index and every figure checked in the other tests.
  ASSERT_EQ(clickDelayTable.size(), 667u);
  struct Row {
    std::size_t index;
    std::int32_t gapMs;
    std::int32_t holdMs;
  };
  // Besides the first twelve rows and the last one, the landmarks include the extremes
  // ColumnFigures names: 308 and 448 hold the gap's minimum and maximum, and 203 and 306 the
  // hold's.
  const Row expected[] = {
      {0, 49, 28},   {1, 62, 23},    {2, 56, 30},    {3, 50, 36},    {4, 50, 25},
      {5, 52, 27},   {6, 52, 30},    {7, 35, 21},    {8, 58, 32},    {9, 59, 21},
      {10, 44, 23},  {11, 55, 38},   {169, 55, 203}, {203, 70, 9},   {306, 61, 213},
      {308, 32, 42}, {346, 172, 14}, {447, 209, 20}, {448, 235, 46}, {666, 59, 41},
  };
  for (const Row& row : expected) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(clickDelayTable[row.index].gapMs, row.gapMs);
    EXPECT_EQ(clickDelayTable[row.index].holdMs, row.holdMs);
  }
}

TEST(ClickDelayTable, ColumnFigures) {
  struct Figures {
    const char* name;
    Pick pick;
    double min;
    std::size_t minRow;  // the only row holding the minimum
    double max;
    std::size_t maxRow;  // the only row holding the maximum
    double sum;
    double mean;
    double median;
    double p5;
    double p95;
  };
  const Figures cases[] = {
      {"gap", gapOf, 32, 308, 235, 448, 41815, 62.69, 61, 45, 79},
      {"hold", holdOf, 9, 203, 213, 306, 25412, 38.10, 36, 21, 51},
      {"gap+hold", cycleOf, 56, 7, 281, 448, 67227, 100.79, 98, 79, 120},
  };
  for (const Figures& f : cases) {
    SCOPED_TRACE(f.name);
    const std::vector<double> values = column(f.pick);
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted.front(), f.min);
    EXPECT_EQ(values[f.minRow], f.min);
    // A count of exactly one makes minRow the only row with the minimum, so a tie added elsewhere
    // fails.
    EXPECT_EQ(std::count(values.begin(), values.end(), f.min), 1);
    EXPECT_EQ(sorted.back(), f.max);
    EXPECT_EQ(values[f.maxRow], f.max);
    EXPECT_EQ(std::count(values.begin(), values.end(), f.max), 1);
    EXPECT_EQ(std::accumulate(values.begin(), values.end(), 0.0), f.sum);
    EXPECT_NEAR(mean(values), f.mean, 0.005);
    // With 667 values, index 333 has 333 values below it and 333 above, so it is the exact median.
    EXPECT_EQ(sorted[333], f.median);
    // Both usual percentile definitions must agree, so the figures do not
    // hinge on which one a reader picks.
    EXPECT_EQ(nearestRank(sorted, 5), f.p5);
    EXPECT_DOUBLE_EQ(interpolated(sorted, 5), f.p5);
    EXPECT_EQ(nearestRank(sorted, 95), f.p95);
    EXPECT_DOUBLE_EQ(interpolated(sorted, 95), f.p95);
  }
}

TEST(ClickDelayTable, OutliersAreRareAndTheBulkStaysInRange) {
  struct Spread {
    const char* name;
    Pick pick;
    std::int32_t outlierAbove;
    std::ptrdiff_t outliers;
    std::int32_t bulkLow;
    std::int32_t bulkHigh;
  };
  const Spread cases[] = {
      {"gap", gapOf, 100, 9, 40, 79},
      {"hold", holdOf, 60, 19, 20, 49},
  };
  for (const Spread& s : cases) {
    SCOPED_TRACE(s.name);
    const std::vector<double> values = column(s.pick);
    // Counts the values strictly above the threshold, e.g. 9 gaps over 100 ms.
    EXPECT_EQ(
        std::count_if(values.begin(), values.end(), [&](double v) { return v > s.outlierAbove; }),
        s.outliers);
    const auto inBulk = std::count_if(values.begin(), values.end(),
                                      [&](double v) { return v >= s.bulkLow && v <= s.bulkHigh; });
    // 85 percent of 667 in integer arithmetic is 56695 / 100 = 566 values at least.
    EXPECT_GE(inBulk, static_cast<std::ptrdiff_t>(values.size() * 85 / 100));
  }
}

TEST(ClickDelayTable, GapsDriftTogetherWhileHoldsStayIndependent) {
  const std::vector<double> gaps = column(gapOf);
  const std::vector<double> holds = column(holdOf);
  struct Correlation {
    const char* name;
    std::vector<double> x;
    std::vector<double> y;
    double expected;
    double tolerance;
  };
  const Correlation cases[] = {
      {"gap to next gap", dropLast(gaps), dropFirst(gaps), 0.36, 0.02},
      {"hold to next hold", dropLast(holds), dropFirst(holds), 0.0, 0.1},
      {"gap to its hold", gaps, holds, 0.0, 0.1},
      {"hold to next gap", dropLast(holds), dropFirst(gaps), 0.0, 0.1},
  };
  for (const Correlation& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(pearson(c.x, c.y), c.expected, c.tolerance);
  }
}

// The click thread trims each wait by its generator's draw (0..32767) reduced
// to a small range; rows at or under the trim are played untrimmed.
struct Trim {
  std::int32_t base;
  std::vector<std::int64_t> draws;  // how many of the 32768 draws land on base + k
};

Trim makeTrim(WaitDraw draw) {
  // One counter per k from 0 to spread-1, each counting the draws whose remainder is k.
  Trim trim{draw.base, std::vector<std::int64_t>(std::size_t(draw.spread), 0)};
  // The remainders are not even when spread does not divide 32768: spread 10 gives 3277 draws each
  // to k 0..7 and 3276 each to k 8 and 9.
  for (std::int32_t r = 0; r <= 32767; ++r) ++trim.draws[std::size_t(r % draw.spread)];
  return trim;
}

// Exact expectation over every draw, not a sample.
double expectedWait(std::int32_t valueMs, const Trim& trim) {
  double total = 0;
  for (std::size_t k = 0; k < trim.draws.size(); ++k) {
    // Each possible trim, base+k, is weighted by how many draws produce it.
    total += static_cast<double>(trim.draws[k]) *
             trimmedWaitMs(valueMs, trim.base + static_cast<std::int32_t>(k));
  }
  // The counts sum to 32768, so this is the exact mean over all draws.
  return total / 32768.0;
}

TEST(ClickDelayTable, MeanRequestedCycleAtUpScale) {
  struct Case {
    std::int32_t upScale;
    double meanCycleMs;
  };
  // upScale 0 and 15, the ends of the range checked below, each with its mean requested cycle in
  // ms.
  for (const Case& c : {Case{0, 70.9}, Case{15, 50.4}}) {
    SCOPED_TRACE(c.upScale);
    const Trim gap = makeTrim(gapTrim(c.upScale));
    const Trim hold = makeTrim(holdTrim(c.upScale));
    double total = 0;
    for (const ClickDelay& row : clickDelayTable) {
      // A row's expected cycle is its gap's expected wait plus its hold's, averaged over all rows
      // below.
      total += expectedWait(row.gapMs, gap) + expectedWait(row.holdMs, hold);
    }
    EXPECT_NEAR(total / clickDelayTable.size(), c.meanCycleMs, 0.05);
  }
}

// An untrimmed wait is the value itself, so this also holds every value positive.
TEST(ClickDelayTable, NoTrimEverAsksForLessThanOneMillisecond) {
  constexpr std::int32_t kTopUpScale = 15;  // the click thread clamps to this
  std::int32_t shortest = std::numeric_limits<std::int32_t>::max();
  const auto visit = [&](std::int32_t valueMs, const Trim& trim) {
    for (std::size_t k = 0; k < trim.draws.size(); ++k) {
      const auto trimMs = trim.base + static_cast<std::int32_t>(k);
      shortest = std::min(shortest, trimmedWaitMs(valueMs, trimMs));
    }
  };
  // Every upScale from 0 to 15 and every trim each one can draw, against both values of every row.
  for (std::int32_t u = 0; u <= kTopUpScale; ++u) {
    const Trim gap = makeTrim(gapTrim(u));
    const Trim hold = makeTrim(holdTrim(u));
    for (const ClickDelay& row : clickDelayTable) {
      visit(row.gapMs, gap);
      visit(row.holdMs, hold);
    }
  }
  // One minimum over all of them, so a single wait under one millisecond anywhere fails.
  EXPECT_GE(shortest, 1);
}

}  // namespace
}  // namespace norvex::test
