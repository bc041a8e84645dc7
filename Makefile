# Top-level entry points over CMake.
BUILD ?= build
ASAN_BUILD ?= build-asan
# The programs alone, without tests or benchmarks: what run, install,
# uninstall and package build from.
RUN_BUILD ?= build-run
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
# The prefix the programs' paths are compiled for.
PREFIX = /usr/local

# Installing under $(PREFIX) and /usr/share takes root: a user's install goes
# through sudo, and says so before sudo asks. An install into a DESTDIR of
# one's own needs no root.
AS_ROOT = $(if $(DESTDIR),,$(shell [ "$$(id -u)" -eq 0 ] || echo sudo))
# $(call say_as_root,WHAT): says that WHAT goes through sudo, or why it
# cannot.
define say_as_root
	@if [ -n "$(AS_ROOT)" ]; then \
	    command -v sudo >/dev/null 2>&1 || { echo "make $@: $(1) takes root: run it as root, or install sudo" >&2; exit 1; }; \
	    echo "make $@: $(1) as root, through sudo"; \
	fi
endef

.PHONY: all deps deps-run build run-build check check-asan run install uninstall package bench fuzz clean

all: build

deps:
	tools/install-deps run check

deps-run:
	tools/install-deps run

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run-build:
	cmake -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCORVANE_BENCH=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS)

# Every test: unit, gui, system, package and the end-to-end run in a VM,
# then the unit, gui and system tests once more under AddressSanitizer/UBSan.
check: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) check-asan
	$(MAKE) fuzz

check-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE e2e

# The whole dialer against baselines of our own: one table, and the same
# figures in $(BUILD)/bench/results.json. See bench/README.md.
bench: deps build
	bench/run-bench $(BUILD)

# The fuzz targets, built with clang in a tree of their own, each run over
# its seed corpus: FUZZ_RUNS executions each (2000 by default, as in check),
# or FUZZ_SECONDS seconds each when that is given (make fuzz FUZZ_SECONDS=60).
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON -DBUILD_TESTING=OFF -DCORVANE_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	cd $(FUZZ_BUILD) && FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_RUNS=$(FUZZ_RUNS) \
		ctest --output-on-failure -j $(JOBS) -L fuzz


install: run-build
	$(call say_as_root,installing under $(PREFIX) and /usr/share/locale)
	$(AS_ROOT) cmake --install $(RUN_BUILD)

# Removes what the last make install from $(RUN_BUILD) installed, as its
# install manifest lists it, and the directories it created once empty.
uninstall:
	$(call say_as_root,removing from $(PREFIX) and /usr/share/locale)
	$(AS_ROOT) env DESTDIR="$(DESTDIR)" cmake -D MANIFEST=$(abspath $(RUN_BUILD))/install_manifest.txt -P dist/uninstall.cmake

# The Debian package, in $(RUN_BUILD)/package/.
package: run-build
	cd $(RUN_BUILD) && cpack -G DEB

# The dialer starts as the menu entry starts it. The launcher is root:dip
# 4750: for anyone else in the group, the shell would only say "Permission
# denied".
run: deps-run install
	@if [ "$$(id -u)" -ne 0 ] && ! id -nG | tr ' ' '\n' | grep -qx dip; then \
	    if id -nG "$$(id -un)" | tr ' ' '\n' | grep -qx dip; then \
	        echo "make run: you were added to the group dip, but this session started before:"; \
	        echo "    log out and in again, then run make run once more."; \
	    else \
	        echo "make run: only root and the members of the group dip may start the dialer. Add yourself with"; \
	        echo "    sudo adduser $$(id -un) dip"; \
	        echo "then log out and in again, and run make run once more."; \
	    fi; \
	    exit 1; \
	fi
	PATH="$(PREFIX)/bin:$$PATH" $$(sed -n 's/^Exec=//p' $(PREFIX)/share/applications/corvane.desktop)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RUN_BUILD)
