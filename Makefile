# Top-level entry points over CMake.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: all deps build check check-asan bench run install clean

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

check-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE e2e

# The whole dialer against baselines of our own: one table, and the same
# figures in $(BUILD)/bench/results.json. See bench/README.md.
bench: deps build
	bench/run-bench $(BUILD)

install: build
	cmake --install $(BUILD)

run: deps install
	corvane-launch

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
