# make test: installs what is missing, checks the formatting and lint, builds,
# and runs the whole suite once normally, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threaded tests under ThreadSanitizer; it
# compiles settle/, sql/ and refhost/ with clang, whose thread-safety findings
# are errors; it also builds the Release configuration with the benchmarks (without running
# them), and makes the Debian packages and checks them. With WINDOWS_TESTS=1 it also builds duvak.dll for 32-bit Windows and
# runs the tests under Wine.
# make demo: installs what is missing, builds, creates a demo payroll database
# and settles one of its periods.
# make bench: builds the benchmarks in Release and runs them, writing their
# figures to build/bench/*.json.
# make package: builds the Debian packages of the libraries, the headers and
# the command, with their debug packages, in build/package; make test checks
# them (tests/package_test.sh, lintian among it).
# make format: rewrites the C++ sources as .clang-format says.
# make lint: clang-tidy (.clang-tidy) on every source of the release build.
# Each build is a preset of CMakePresets.json, in build/<preset>.
JOBS ?= $(shell nproc)
CONFIGURE := cmake -Wno-dev --preset
BUILD = cmake --build --preset $(1) -j $(JOBS)
CTEST := ctest -j $(JOBS) --preset

# The suites that hold PostgreSQL tests run with a throw-away server of their
# own in their build directory, started before and stopped after, also when a
# test fails; ctest run by hand skips those tests unless DUVAK_TEST_PG names a
# server.
WITH_PG = scripts/with-pg-test-server.sh $(1)/pg-test

WINDOWS_TESTS ?= 0
WINE_PREFIX := $(CURDIR)/build/windows/wine-prefix

.PHONY: all deps deps-windows build build-bench demo test test-release test-clang-tsa test-asan \
  test-tsan test-windows test-package bench package format check-format lint clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	$(CONFIGURE) release
	$(call BUILD,release)

DEMO_DB := build/demo.db

# The demo file is in write-ahead mode: its -wal and -shm files go with it.
demo: build
	rm -f $(DEMO_DB) $(DEMO_DB)-journal $(DEMO_DB)-wal $(DEMO_DB)-shm
	build/release/cli/duvak demo $(DEMO_DB)
	build/release/cli/duvak settle $(DEMO_DB) --period 2024-01

test-release: build
	$(call WITH_PG,build/release) $(CTEST) release

# The sanitizers' options are set in the test presets.
test-asan: deps
	$(CONFIGURE) asan
	$(call BUILD,asan)
	$(call WITH_PG,build/asan) $(CTEST) asan

# clang's thread-safety analysis over the settle/, sql/ and refhost/
# libraries, its findings errors: compiled only, nothing runs.
test-clang-tsa: deps
	$(CONFIGURE) clang-tsa
	$(call BUILD,clang-tsa)

test-tsan: deps
	$(CONFIGURE) tsan
	$(call BUILD,tsan)
	$(call WITH_PG,build/tsan) scripts/no-aslr.sh $(CTEST) tsan

# The DLL and the tests cross-compiled, the tests run under Wine in a prefix
# of the build's own; its wine server is ended afterwards.
deps-windows:
	@scripts/install-windows-deps.sh

test-windows: deps deps-windows
	$(CONFIGURE) windows
	$(call BUILD,windows)
	status=0; $(CTEST) windows || status=$$?; \
	  scripts/wine-run.sh $(WINE_PREFIX) --stop; exit $$status

test: check-format lint test-clang-tsa test-release test-asan test-tsan build-bench test-package \
  $(if $(filter 1,$(WINDOWS_TESTS)),test-windows)

# The C++ sources git tracks.
SOURCES = $(shell git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')

format: deps
	clang-format -i $(SOURCES)

check-format: deps
	scripts/check-format.sh

# On the compile database of the release build, each source once, in parallel.
lint: build
	scripts/lint.sh build/release $(JOBS)

# Repetitions give a median and a spread on a machine that others share; the
# JSON files keep every repetition, the screen shows the aggregates.
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_display_aggregates_only=true

# The Release configuration whole (libraries, command, tests and benchmarks),
# built by make test so that no Release build breaks unseen; nothing is run.
build-bench: deps
	$(CONFIGURE) bench
	$(call BUILD,bench)

bench: deps
	$(CONFIGURE) bench
	$(call BUILD,bench) --target duvak_procedure_bench duvak_support_bench
	build/bench/release/bench/duvak_procedure_bench $(BENCH_FLAGS) \
	  --benchmark_out=build/bench/procedure_bench.json --benchmark_out_format=json
	build/bench/release/bench/duvak_support_bench $(BENCH_FLAGS) \
	  --benchmark_out=build/bench/support_bench.json --benchmark_out_format=json

# make package: the Debian packages (cmake/debian.cmake), made by CPack from
# the build of the package preset, which installs into /usr; the packages of
# an earlier run are removed first.
package: deps
	$(CONFIGURE) package
	$(call BUILD,package)
	rm -f build/package/*.deb build/package/*.ddeb
	cd build/package && cpack -G DEB

# The packages unpacked into an empty root and used from there, and lintian.
test-package: package
	tests/package_test.sh . build/package build/package/package-test

clean:
	rm -rf build
