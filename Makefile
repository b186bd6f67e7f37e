# Keldra: `make run` starts the host with the plug-in and renders into the frame
# buffer; `make test` builds everything and runs all tests (also a sanitizer build).
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN ?= build-asan
FUZZ ?= build-fuzz

.PHONY: all deps build build-asan test test-main test-asan bench run fuzz clean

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

bench: build
	@tools/run-benchmarks $(BUILD)

run: build
	@tools/run-host $(BUILD)

fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELDRA_FUZZ=ON -DKELDRA_NO_QT=ON -DKELDRA_BENCH=OFF
	cmake --build $(FUZZ) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
