# make test: installs what is missing, builds, and runs the whole suite once
# normally, once under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# threaded tests under ThreadSanitizer. With WINDOWS_TESTS=1 it also builds
# duvak.dll for 32-bit Windows and runs the tests under Wine.
# make demo: installs what is missing, builds, creates a demo payroll database
# and settles one of its periods.
# make bench: builds the benchmarks in Release and runs them, writing their
# figures to build/bench/*.json.
JOBS ?= $(shell nproc)
CMAKE := cmake -G Ninja -Wno-dev
CTEST := ctest --output-on-failure -j $(JOBS)

# The suites that hold PostgreSQL tests run with a throw-away server of their
# own in their build directory, started before and stopped after, also when a
# test fails; ctest run by hand skips those tests unless DUVAK_TEST_PG names a
# server.
WITH_PG = scripts/with-pg-test-server.sh $(1)/pg-test

WINDOWS_TESTS ?= 0
WINE_PREFIX := $(CURDIR)/build/windows/wine-prefix

.PHONY: all deps deps-windows build demo test test-release test-asan test-tsan test-windows bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/release -j $(JOBS)

DEMO_DB := build/demo.db

demo: build
	rm -f $(DEMO_DB) $(DEMO_DB)-journal
	build/release/cli/duvak demo $(DEMO_DB)
	build/release/cli/duvak settle $(DEMO_DB) --period 2024-01

test-release: build
	$(call WITH_PG,build/release) $(CTEST) --test-dir build/release

test-asan: deps
	$(CMAKE) -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DDUVAK_SANITIZE=address,undefined
	cmake --build build/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(call WITH_PG,build/asan) $(CTEST) --test-dir build/asan

test-tsan: deps
	$(CMAKE) -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DDUVAK_SANITIZE=thread
	cmake --build build/tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 $(call WITH_PG,build/tsan) scripts/no-aslr.sh $(CTEST) --test-dir build/tsan -L threads

# The DLL and the tests cross-compiled, the tests run under Wine in a prefix
# of the build's own; its wine server is ended afterwards.
deps-windows:
	@scripts/install-windows-deps.sh

test-windows: deps deps-windows
	$(CMAKE) -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUVAK_HOSTS=OFF
	cmake --build build/windows -j $(JOBS)
	status=0; $(CTEST) --test-dir build/windows || status=$$?; \
	  scripts/wine-run.sh $(WINE_PREFIX) --stop; exit $$status

test: test-release test-asan test-tsan $(if $(filter 1,$(WINDOWS_TESTS)),test-windows)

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
