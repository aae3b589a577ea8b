// The simulator's one source of random choices: a small, fully specified
// generator (SplitMix64), so a seed gives the same run on every machine and
// with every standard library.
#ifndef VANTOR_SIM_RNG_H
#define VANTOR_SIM_RNG_H

#include <cstdint>

namespace vantor::sim {

class Rng {
 public:
  explicit Rng(uint64_t seed = 1) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // Uniform integer in [lo, hi].
  int64_t Between(int64_t lo, int64_t hi) {
    if (hi <= lo) return lo;
    return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // True with the given probability in percent; never draws for 0 or 100,
  // so switching a fault off does not shift the rest of the run.
  bool Percent(double percent) {
    if (percent <= 0) return false;
    if (percent >= 100) return true;
    return Uniform() * 100.0 < percent;
  }

 private:
  uint64_t state_;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_RNG_H
