// The support functions on the procedure's hot path: writing reals, rounding
// them, dates and day numbers, pictures and reading numbers from text. Each
// iteration goes once through a small table of typical inputs; the figure
// reported is per input.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <benchmark/benchmark.h>

#include "support/day_number.hpp"
#include "support/decimal.hpp"
#include "support/picture.hpp"

namespace duvak {
namespace {

// Amounts, rates and factors as the steps meet them.
constexpr std::array<double, 8> kReals = {
    550000, 94560.5, 6000000, 0.015, 0.001, 1.0046, 476123.4567891, 0.079353257610233,
};

constexpr std::array<DayNumber, 4> kDays = {738900, 739220, 739235, 739600};

template <class Inputs, class Body>
void over(benchmark::State& state, const Inputs& inputs, Body body) {
  for (auto _ : state) {
    for (const auto& input : inputs) body(input);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}

void BM_real_text(benchmark::State& state) {
  over(state, kReals, [](double x) { benchmark::DoNotOptimize(real_text(x)); });
}

// The places the steps round to: a whole amount, a rate, a factor, the
// eight decimals of "n15.8".
void BM_round_decimal(benchmark::State& state) {
  const int places = static_cast<int>(state.range(0));
  over(state, kReals, [places](double x) { benchmark::DoNotOptimize(round_decimal(x, places)); });
}

void BM_date_text(benchmark::State& state) {
  over(state, kDays, [](DayNumber d) { benchmark::DoNotOptimize(date_text(d)); });
}

void BM_civil_date(benchmark::State& state) {
  over(state, kDays, [](DayNumber d) { benchmark::DoNotOptimize(civil_date(d)); });
}

void BM_day_number(benchmark::State& state) {
  constexpr std::array<CivilDate, 4> kDates = {
      {{2024, 2, 29}, {2024, 12, 15}, {2023, 1, 15}, {2025, 6, 30}}};
  over(state, kDates,
       [](const CivilDate& c) { benchmark::DoNotOptimize(day_number(c.year, c.month, c.day)); });
}

// The three pictures of the procedure: a year, a month, a rate.
void BM_picture_text(benchmark::State& state) {
  struct Input {
    double value;
    std::string_view picture;
  };
  constexpr std::array<Input, 3> kInputs = {{{2024, "n04"}, {12, "n02"}, {0.0150000001, "n15.8"}}};
  over(state, kInputs,
       [](const Input& in) { benchmark::DoNotOptimize(picture_text(in.value, in.picture)); });
}

// Settings, concept variables, globals and picture output read as numbers.
void BM_text_number(benchmark::State& state) {
  constexpr std::array<std::string_view, 5> kTexts = {"0", "1", "2024", "202412",
                                                      "     0.01500000"};
  over(state, kTexts, [](std::string_view t) { benchmark::DoNotOptimize(text_number(t)); });
}

BENCHMARK(BM_real_text);
BENCHMARK(BM_round_decimal)->Arg(0)->Arg(4)->Arg(6)->Arg(8);
BENCHMARK(BM_date_text);
BENCHMARK(BM_civil_date);
BENCHMARK(BM_day_number);
BENCHMARK(BM_picture_text);
BENCHMARK(BM_text_number);

}  // namespace
}  // namespace duvak

BENCHMARK_MAIN();
