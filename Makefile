# Keldra: `make run` starts the host with the plug-in and renders into the frame
# buffer; `make test` builds everything and runs all tests (also a sanitizer build).
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN ?= build-asan
FUZZ ?= build-fuzz
TSAN ?= build-tsan

.PHONY: all deps build build-asan test test-main test-asan tsan bench run fuzz clean

all: build

deps:
	@tools/install-deps

# Warnings are errors in the code that is clean under the stricter ones (ui/).
$(BUILD)/build.ninja: Makefile | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELDRA_WERROR=ON
	@touch $@

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The sanitizer tree builds the Qt targets too (host, windows, UI module); the
# Makefile is a prerequisite so that a tree configured with older options follows.
$(ASAN)/build.ninja: Makefile | deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKELDRA_SANITIZE=ON -DKELDRA_NO_QT=OFF -DKELDRA_BENCH=OFF
	@touch $@

build-asan: deps $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

test-main: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan: build-asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:fast_unwind_on_malloc=0 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

test: test-main test-asan

# The processing tests under ThreadSanitizer, against oneTBB (the installed
# version, from Debian's source package) built with its thread-sanitizer option.
$(TSAN)/tbb/install/lib/cmake/TBB/TBBConfig.cmake: | deps
	JOBS=$(JOBS) tools/build-tbb-tsan $(TSAN)/tbb

$(TSAN)/build.ninja: | deps $(TSAN)/tbb/install/lib/cmake/TBB/TBBConfig.cmake
	cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELDRA_TSAN=ON \
	  -DKELDRA_NO_QT=ON -DKELDRA_BENCH=OFF -DTBB_DIR=$(CURDIR)/$(TSAN)/tbb/install/lib/cmake/TBB

tsan: deps $(TSAN)/build.ninja
	cmake --build $(TSAN) -j $(JOBS) --target test_engine_processing
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1 ./tests/engine/processing/test_engine_processing

bench: build
	@tools/run-benchmarks $(BUILD)

run: build
	@tools/run-host $(BUILD)

fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELDRA_FUZZ=ON -DKELDRA_NO_QT=ON -DKELDRA_BENCH=OFF
	cmake --build $(FUZZ) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(TSAN)
