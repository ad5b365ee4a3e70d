# Unspool's entry points. `make` builds both flavours, `make check` builds
# everything and runs every test, `make lint` checks the sources' layout and
# runs clang-tidy, `make demo` shows the stub under Wine, `make install`
# installs the tool, its stub, its manual page and its bash completion,
# `make uninstall` removes them, `make deb` packages them.
# Each target first installs what the machine lacks (tools/install-deps).

BUILD   := $(CURDIR)/build
JOBS    := $(shell nproc 2>/dev/null || echo 2)
CMAKE   := cmake -G Ninja -Wno-dev
NEEDED  := i686-w64-mingw32-g++-posix wine Xvfb dosbox clang++ ninja cmake python3 convert xwininfo \
           clang-format clang-tidy

# Warnings are errors in every build made here; WERROR=OFF lets one through.
WERROR  ?= ON
CMAKE   += -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR)

.PHONY: all deps win32 host fuzzers asan check lint demo fuzz bench install uninstall deb clean

all: win32 host

# On Debian, install-deps adds what is missing (it returns at once when
# nothing is); elsewhere the main tools are only looked for.
deps:
	@if command -v dpkg-query >/dev/null 2>&1; then $(CURDIR)/tools/install-deps; \
	else for t in $(NEEDED); do command -v $$t >/dev/null 2>&1 || \
	  echo "make: $$t is missing (tools/install-deps lists the Debian packages)" >&2; done; fi

win32: deps
	@$(CMAKE) -S . -B $(BUILD)/win32 -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@cmake --build $(BUILD)/win32 -j $(JOBS)

host: deps
	@$(CMAKE) -S . -B $(BUILD)/host -DUNSPOOL_WIN32_DIR=$(BUILD)/win32 \
	  -DUNSPOOL_FUZZ_DIR=$(BUILD)/fuzz -DUNSPOOL_SANITIZE_DIR=$(BUILD)/asan >/dev/null
	@cmake --build $(BUILD)/host -j $(JOBS)

fuzzers: deps
	@$(CMAKE) -S . -B $(BUILD)/fuzz -DUNSPOOL_FUZZ=ON -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(BUILD)/fuzz -j $(JOBS)

# The tool and the unit tests under AddressSanitizer (leaks included) and
# UBSan; the host's ctest runs these tests too, as asan.*. The tool's install
# rules take the stub from the win32 build, as the host's do.
asan: deps
	@$(CMAKE) -S . -B $(BUILD)/asan -DUNSPOOL_SANITIZE=ON -DUNSPOOL_WIN32_DIR=$(BUILD)/win32 \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)

# ctest's summary line is held back and printed last, after any list of
# failed tests, so that the output ends with the verdict.
SUMMARY := ^[0-9]+% tests passed
check: win32 host fuzzers asan
	@cd $(BUILD)/host && { ctest -j $(JOBS) --output-on-failure --timeout 900 --no-label-summary; \
	  echo $$? > ctest.status; } 2>&1 | tee ctest.log | grep --line-buffered -Ev '$(SUMMARY)|^Total Test time'; \
	  grep -E '$(SUMMARY)' ctest.log | tail -1; exit $$(cat ctest.status)

# Lines within 100 columns, clang-format on every line changed since the
# gate began, clang-tidy over the files of both builds (tools/lint says how).
lint: host win32
	@$(CURDIR)/tools/lint $(BUILD)/host $(BUILD)/win32

demo: win32 host
	@$(CURDIR)/tools/demo $(BUILD)

# Longer fuzzing than CI's bounded runs: FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 600
fuzz: fuzzers
	@$(CURDIR)/tests/fuzz/run-all $(BUILD)/fuzz $(FUZZ_SECONDS)

bench: win32 host
	@$(CURDIR)/bench/run $(BUILD)

# bin/unspool (stripped with STRIP, unless it is set empty), share/unspool/
# UNSPOOLX.EXE, share/man/man1/unspool.1 and the bash completion at
# share/bash-completion/completions/unspool, under DESTDIR/PREFIX; the tool
# finds the stub relative to itself. uninstall, with the same PREFIX and
# DESTDIR, removes exactly those files (tools/install-tool holds the list).
PREFIX ?= /usr/local
STRIP  ?= strip
INSTALL_TOOL = DESTDIR="$(DESTDIR)" PREFIX="$(PREFIX)" STRIP="$(STRIP)" $(CURDIR)/tools/install-tool
install: win32 host
	@$(INSTALL_TOOL) install $(BUILD)/host $(BUILD)/win32
uninstall:
	@$(INSTALL_TOOL) uninstall $(BUILD)/host $(BUILD)/win32

# build/unspool_VERSION_ARCH.deb, made with dpkg-deb over a staged install.
deb: win32 host
	@$(CURDIR)/tools/make-deb $(BUILD)/host $(BUILD)/win32 $(BUILD)

clean:
	rm -rf $(BUILD)
