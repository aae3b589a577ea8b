// The value at a fraction of a set (0.5: the median, 0.9: the 90th
// percentile) by nearest rank: the smallest value that at least that
// fraction of the values reach. For the reply times of every report.
#ifndef VANTOR_RECORD_NEAREST_RANK_H
#define VANTOR_RECORD_NEAREST_RANK_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantor::record {

// Of values already in ascending order (no copy).
template <typename T>
T NearestRankOfSorted(const std::vector<T>& values, double fraction) {
  if (values.empty()) return T{};
  double rank = std::ceil(fraction * static_cast<double>(values.size()));
  size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return values[std::min(index, values.size() - 1)];
}

template <typename T>
T NearestRank(std::vector<T> values, double fraction) {
  std::sort(values.begin(), values.end());
  return NearestRankOfSorted(values, fraction);
}

}  // namespace vantor::record

#endif  // VANTOR_RECORD_NEAREST_RANK_H
