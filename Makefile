# make test: installs what is missing, builds, and runs the whole suite once
# normally, once under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# threaded tests under ThreadSanitizer. With WINDOWS_TESTS=1 it also builds
# duvak.dll for 32-bit Windows and runs the tests under Wine. The PostgreSQL
# tests run against a throw-away server of their own (build/pg-test), started
# first and stopped afterwards, also when a test fails or make is interrupted;
# the test targets run alone skip them unless DUVAK_TEST_PG names a server.
# make demo: installs what is missing, builds, creates a demo payroll database
# and settles one of its periods.
JOBS ?= $(shell nproc)
CMAKE := cmake -G Ninja -Wno-dev
CTEST := ctest --output-on-failure -j $(JOBS)

WINDOWS_TESTS ?= 0
WINE_PREFIX := $(CURDIR)/build/windows/wine-prefix

PG_TEST_DIR := $(CURDIR)/build/pg-test
PG_TEST_SERVER := scripts/pg-test-server.sh

.PHONY: all deps deps-windows build demo test test-suites test-release test-asan test-tsan test-windows clean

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

test-suites: test-release test-asan test-tsan $(if $(filter 1,$(WINDOWS_TESTS)),test-windows)

test: deps
	trap '$(PG_TEST_SERVER) stop $(PG_TEST_DIR)' EXIT INT TERM; \
	  $(PG_TEST_SERVER) start $(PG_TEST_DIR) && \
	  DUVAK_TEST_PG="$$($(PG_TEST_SERVER) conninfo $(PG_TEST_DIR))" $(MAKE) test-suites

clean:
	rm -rf build
