# Top-level entry points over CMake.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)

.PHONY: all deps build check check-asan run install clean fuzz

all: build

deps:
	tools/install-deps

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Every test: unit, gui, system and the end-to-end run in a VM, then the
# unit, gui and system tests once more under AddressSanitizer/UBSan.
check: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) check-asan
	$(MAKE) fuzz

check-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE e2e

# The fuzz targets, built with clang in a tree of their own, each run over
# its seed corpus: FUZZ_RUNS executions each (2000 by default, as in check),
# or FUZZ_SECONDS seconds each when that is given (make fuzz FUZZ_SECONDS=60).
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON -DBUILD_TESTING=OFF -DCORVANE_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	cd $(FUZZ_BUILD) && FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_RUNS=$(FUZZ_RUNS) \
		ctest --output-on-failure -j $(JOBS) -L fuzz

install: build
	cmake --install $(BUILD)

run: deps install
	corvane-launch

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
