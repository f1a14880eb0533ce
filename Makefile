# make test: installs what is missing, builds, and runs the whole suite once
# normally, once under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# threaded tests under ThreadSanitizer. make bench: builds the benchmarks in
# Release and runs them, writing their figures to build/bench/*.json.
JOBS ?= $(shell nproc)
CMAKE := cmake -G Ninja -Wno-dev
CTEST := ctest --output-on-failure -j $(JOBS)

.PHONY: all deps build test test-release test-asan test-tsan bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/release -j $(JOBS)

test-release: build
	$(CTEST) --test-dir build/release

test-asan: deps
	$(CMAKE) -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DDUVAK_SANITIZE=address,undefined
	cmake --build build/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(CTEST) --test-dir build/asan

test-tsan: deps
	$(CMAKE) -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DDUVAK_SANITIZE=thread
	cmake --build build/tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 scripts/no-aslr.sh $(CTEST) --test-dir build/tsan -L threads

test: test-release test-asan test-tsan

# Repetitions give a median and a spread on a machine that others share; the
# JSON files keep every repetition, the screen shows the aggregates.
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_display_aggregates_only=true

bench: deps
	$(CMAKE) -S . -B build/bench/release -DCMAKE_BUILD_TYPE=Release -DDUVAK_BENCH=ON -DDUVAK_TESTS=OFF
	cmake --build build/bench/release -j $(JOBS) --target duvak_procedure_bench duvak_support_bench
	build/bench/release/bench/duvak_procedure_bench $(BENCH_FLAGS) \
	  --benchmark_out=build/bench/procedure_bench.json --benchmark_out_format=json
	build/bench/release/bench/duvak_support_bench $(BENCH_FLAGS) \
	  --benchmark_out=build/bench/support_bench.json --benchmark_out_format=json

clean:
	rm -rf build
