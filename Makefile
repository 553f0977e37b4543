# SPDX-License-Identifier: AGPL-3.0-or-later
# Entry points: `make run` starts Corvinel, `make test` runs the whole test suite and checks the formatting,
# `make format` formats every C++ file, `make lint` runs clang-tidy over src/, `make test-asan` runs the tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
BUILD ?= build
BUILD_ASAN ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CLANG_FORMAT ?= clang-format
CLANG_TIDY ?= clang-tidy

# Our own builds stop on any warning; a plain cmake, as a packager runs it, does not (CORVINEL_WERROR is off there).
CMAKE_PROPRIO = -G Ninja -DCORVINEL_WERROR=ON
# A compiler cache where the machine has one (scripts/install-deps.sh installs it): a second build is warm.
CCACHE := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
CMAKE_PROPRIO += -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)
endif

FONTES_CPP = $(shell find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) | sort)

.PHONY: deps configure build run test test-asan format format-check lint bench demo fuzz deb test-deb clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_PROPRIO) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Corvinel runs with its program folder as working directory, where Pelvaro lives too,
# so both programs share clientes.json as they do when installed.
run: build
	cd $(BUILD)/bin && ./Corvinel

# The formatting is checked first: it takes seconds, the suite takes minutes.
test: format-check build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# A build of its own: the sanitizers slow every program down, the benchmarks are left out. -O1 with line
# tables only compiles in half the time of -O2 -g and still gives stack traces with file and line; the
# suite's time is spent in MuPDF, ZBar and waits, which the optimisation level does not change.
# Any report fails the test that caused it (UBSan does not recover, ASan stops the program, LeakSanitizer
# fails it at exit).
test-asan: deps
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_PROPRIO) -DCORVINEL_SANITIZE=ON -DCORVINEL_BENCH=OFF \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG='-O1 -g1' $(CMAKE_FLAGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) --timeout 600

format: deps
	$(CLANG_FORMAT) -i $(FONTES_CPP)

format-check: deps
	@$(CLANG_FORMAT) --dry-run -Werror $(FONTES_CPP) || \
	  { echo "Formatting differs from .clang-format: run 'make format'." >&2; exit 1; }

# Every source file names its licence; clang-tidy over src/ with the build's compile commands (.clang-tidy
# chooses the checks); any finding fails.
lint: build
	bash scripts/verificar-spdx.sh
	find src -name '*.cpp' | sort | xargs -P $(JOBS) -n 1 $(CLANG_TIDY) -p $(BUILD) --quiet \
	  --warnings-as-errors='*' --extra-arg=-Wno-unknown-warning-option

bench: build
	bash bench/run.sh $(BUILD)

demo: build
	bash scripts/demo.sh $(BUILD)

fuzz: deps
	bash scripts/fuzz.sh

# The Debian package, from a clean copy of the tree into build-deb/ (dpkg-buildpackage, then lintian).
deb: deps
	bash scripts/deb.sh build-deb

# The package installed with apt, used by a new user, removed (as root; skipped otherwise).
test-deb: deb build
	bash tests/install/testar_pacote.sh build-deb $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) build-deb
