# SPDX-License-Identifier: GPL-2.0-or-later
# Top-level entry points over CMake.
BUILD ?= build
ASAN_BUILD ?= build-asan
# The programs alone, without tests or benchmarks: what run, install,
# uninstall and package build from.
RUN_BUILD ?= build-run
FUZZ_BUILD ?= build-fuzz
# The Debian package's programs, built for /usr.
PACKAGE_BUILD ?= build-package
JOBS ?= $(shell nproc)
# The tests ctest runs in each build tree (all of them by default), as
# ctest's own options: CTEST_ARGS="-L unit".
CTEST_ARGS ?=
# The install prefix, and every path under it, come from dist/paths.cmake
# (/usr/local); PREFIX=DIR gives make install, uninstall and run another.
PREFIX ?=
prefix_arg = $(if $(PREFIX),-D CORVANE_PREFIX=$(PREFIX))
# $(call path_of,NAME): in a recipe's shell, the install's path NAME as
# dist/paths.cmake sets it (FULL_BIN_DIR, FULL_MANIFEST, ...). Asked when
# the recipe runs, once cmake is installed.
path_of = $$(cmake $(prefix_arg) -D WHAT=$(1) -P dist/paths-of.cmake)

# Installing under the prefix takes root: a user's install goes through
# sudo, and says so before sudo asks. An install into a DESTDIR of one's own
# needs no root.
AS_ROOT = $(if $(DESTDIR),,$(shell [ "$$(id -u)" -eq 0 ] || echo sudo))
# $(call say_as_root,WHAT): says that WHAT goes through sudo, or why it
# cannot.
define say_as_root
	@if [ -n "$(AS_ROOT)" ]; then \
	    command -v sudo >/dev/null 2>&1 || { echo "make $@: $(1) takes root: run it as root, or install sudo" >&2; exit 1; }; \
	    echo "make $@: $(1) as root, through sudo"; \
	fi
endef

.PHONY: all deps deps-run deps-package build run-build package-build check asan-build check-asan fuzz-build run install uninstall package bench fuzz clean

all: build

deps:
	tools/install-deps run package check

deps-package:
	tools/install-deps run package

deps-run:
	tools/install-deps run

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run-build:
	cmake -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCORVANE_BENCH=OFF \
		$(if $(PREFIX),-DCMAKE_INSTALL_PREFIX=$(PREFIX))
	cmake --build $(RUN_BUILD) -j $(JOBS)

package-build:
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCORVANE_BENCH=OFF \
		-DCORVANE_PACKAGE=ON
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)

# Every test: unit, gui, system, package and the end-to-end run in a VM;
# the unit, gui and system tests once more under AddressSanitizer/UBSan;
# the fuzz targets. Those two later passes run beside the main tests and
# take what these leave of the machine, which is much while the VM run and
# the bare system's Quick start wait: their trees are built at a lower
# priority, then their tests run one at a time. Their output is shown once
# the main tests are done. CHECK_PASSES= leaves them out (the bare system's
# Quick start test does, to keep its cost down).
CHECK_PASSES ?= asan fuzz
later_passes = $(filter asan fuzz,$(CHECK_PASSES))
later_builds = $(later_passes:%=%-build)
later_runs = $(patsubst asan,check-asan,$(later_passes))

# make check compiles through ccache once install-deps has put it there: its
# trees and those its package tests and the bare system's Quick start build
# compile the same sources again, and so does the next check on the same
# machine. Paths are hashed relative to the source tree (with the build
# directory left out), so a tree one level below any copy of the sources
# reuses what another compiled. The cache is the caller's CCACHE_DIR; root's
# (as in CI) is kept per machine with the tests' other caches, where the
# users the package tests build as can read it; anyone else's is ccache's
# own default.
CHECK_CCACHE_DIR = $(if $(filter 0,$(shell id -u)),$(or $(CORVANE_TEST_CACHE),/var/cache/corvane-test)/ccache,$(HOME)/.cache/ccache)
check: export CCACHE_DIR ?= $(CHECK_CCACHE_DIR)
check: export CCACHE_UMASK = 022
check: export CCACHE_BASEDIR = $(CURDIR)
check: export CCACHE_NOHASHDIR = 1
check: export CCACHE_SLOPPINESS = locale
check: export CMAKE_CXX_COMPILER_LAUNCHER = $(shell command -v ccache)

check: deps build
	@runs="$(strip $(later_runs))"; builds_log="$(BUILD)/later-builds.log"; runs_log="$(BUILD)/later-runs.log"; \
	rm -f "$$runs_log"; \
	if [ -n "$$runs" ]; then \
	    echo "make check: $$runs beside the main tests (logs: $$builds_log, $$runs_log)"; \
	    { nice -n 10 $(MAKE) --no-print-directory $(later_builds) >"$$builds_log" 2>&1 && \
	      $(MAKE) --no-print-directory $$runs JOBS=1 >"$$runs_log" 2>&1; } & later=$$!; \
	fi; \
	status=0; \
	(cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)) || status=$$?; \
	if [ -n "$$runs" ]; then \
	    later_status=0; wait "$$later" || later_status=$$?; \
	    if [ -e "$$runs_log" ]; then cat "$$runs_log"; else cat "$$builds_log"; fi; \
	    [ "$$later_status" -eq 0 ] || { echo "make check: $$runs failed" >&2; status=1; }; \
	fi; \
	exit $$status

asan-build:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

check-asan: asan-build
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE e2e $(CTEST_ARGS)

# The whole dialer against baselines of our own: one table, and the same
# figures in $(BUILD)/bench/results.json. See bench/README.md.
bench: deps build
	bench/run-bench $(BUILD)

# The fuzz targets, built with clang in a tree of their own, each run over
# its seed corpus: FUZZ_RUNS executions each (2000 by default, as in check),
# or FUZZ_SECONDS seconds each when that is given (make fuzz FUZZ_SECONDS=60).
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON -DBUILD_TESTING=OFF -DCORVANE_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	cd $(FUZZ_BUILD) && FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_RUNS=$(FUZZ_RUNS) \
		ctest --output-on-failure -j $(JOBS) -L fuzz $(CTEST_ARGS)


install: run-build
	$(call say_as_root,installing under $(or $(PREFIX),the prefix))
	$(AS_ROOT) cmake --install $(RUN_BUILD)

# Removes what the last make install installed, as the list it left under
# the prefix names it (no build tree needed), and the directories it created
# once empty. With nothing recorded it says so, asks for no root, and
# succeeds.
uninstall:
	@manifest="$(DESTDIR)$(call path_of,FULL_MANIFEST)"; \
	if [ ! -e "$$manifest" ]; then \
	    echo "make uninstall: nothing to remove: no install is recorded in $$manifest"; \
	    exit 0; \
	fi; \
	if [ -n "$(AS_ROOT)" ]; then \
	    command -v sudo >/dev/null 2>&1 || { echo "make $@: removing takes root: run it as root, or install sudo" >&2; exit 1; }; \
	    echo "make $@: removing what $$manifest lists as root, through sudo"; \
	fi; \
	$(AS_ROOT) env DESTDIR="$(DESTDIR)" cmake $(prefix_arg) -P dist/uninstall.cmake

# The Debian package, in $(PACKAGE_BUILD)/package/.
package: deps-package
	@$(MAKE) --no-print-directory package-build
	cd $(PACKAGE_BUILD) && cpack -G DEB

# The dialer starts as the menu entry starts it. Who may not start it is
# told so first, before anything is installed or built.
run:
	@tools/check-dip "make run"
	@$(MAKE) --no-print-directory deps-run install
	bin=$(call path_of,FULL_BIN_DIR) && entry=$(call path_of,FULL_APPLICATIONS_DIR)/corvane.desktop && \
	    PATH="$$bin:$$PATH" $$(sed -n 's/^Exec=//p' "$$entry")

clean:
	rm -rf $(BUILD) $(BUILD)-package-deb $(BUILD)-package-run $(ASAN_BUILD) $(RUN_BUILD) $(PACKAGE_BUILD) $(FUZZ_BUILD)
