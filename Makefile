# Set-up and everyday commands. Each target installs the Debian packages it is
# missing (as root with apt-get; otherwise it prints the command and stops).

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
CLANG_BUILD ?= build-clang
DEB_BUILD  ?= build-deb
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= $(shell n=$$(( $$(nproc) / 4 )); echo $$(( n > 0 ? n : 1 )))
FUZZERS    := message_parser wire_decoder parameter_list server_reception server_tls_reception
JOBS       ?= $(shell nproc)
PACKAGES   := cmake ninja-build g++ libasio-dev libc-ares-dev libgtest-dev libgmock-dev libbenchmark-dev \
              libcli11-dev nlohmann-json3-dev libpng-dev pybind11-dev python3-dev python3-pytest pkgconf man-db \
              haproxy abigail-tools systemd iproute2 nftables doxygen libssl-dev openssl
# The host-loop adapters and their tests: GLib and GTK 4, Qt 6, a virtual X display,
# a pointer driver and a window dump for the GTK example.
PACKAGES   += libglib2.0-dev libgtk-4-dev qt6-base-dev xvfb xdotool x11-apps

.PHONY: all deps configure build test sanitize fuzz bench demo package package-test clang-werror format format-check clean abi-check abi-baseline docs

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORVANETIC_SANITIZE=ON -DZORVANETIC_BENCH=OFF

sanitize: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Every libFuzzer target in fuzz/ for FUZZ_SECONDS, all at once, under ASan and UBSan, from its
# seeds in fuzz/corpus/<target>; a finding fails and becomes a seed there (scripts/fuzz.sh).
# FUZZ_WORKERS fuzzing processes per target: a quarter of the cores, at least one.
fuzz: PACKAGES += clang libclang-rt-14-dev
$(FUZZ_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZORVANETIC_FUZZ=ON -DZORVANETIC_TESTS=OFF -DZORVANETIC_BENCH=OFF -DZORVANETIC_PYTHON=OFF \
	  -DZORVANETIC_TOOLS=OFF -DZORVANETIC_INSTALL=OFF

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_WORKERS) $(FUZZERS)

# The built library's binary interface against the one recorded in abi/<soname>.abi: an
# incompatible change under the same soname fails (scripts/abi_check.sh says how it decides).
abi-check: build
	@bash scripts/abi_check.sh $(BUILD)

# Records the built library's interface as abi/<soname>.abi. Legitimate when the soname has just
# changed (a new first number of the version starts a new record), after a compatible addition
# (abi-check passes; the record then keeps the addition too), or while the soname has not been
# released yet; never to make abi-check pass on an incompatible change to a released soname:
# raise the first number of the version instead. Commit the record with the change.
abi-baseline: build
	@bash scripts/abi_check.sh --baseline $(BUILD)

# perf counts the system calls in the side-by-side table.
bench: PACKAGES += linux-perf
# The side-by-side table goes last, three runs of each figure, and ends with the table of goals.
bench: build
	@set -e; for b in $(BUILD)/bench/bench_*; do \
	  [ "$${b##*/}" = bench_calls_bench ] && continue; echo "== $$b"; $$b; done
	@echo "== $(BUILD)/bench/bench_calls_bench --runs 3"; $(BUILD)/bench/bench_calls_bench --runs 3

# The API reference from the public headers' comments, in $(BUILD)/docs/html (docs/Doxyfile
# says how the comments are read). DOCS_WARN_AS_ERROR=NO lets a warning pass.
DOCS_WARN_AS_ERROR ?= YES
docs: deps
	@mkdir -p $(BUILD)/docs
	ZV_DOCS_OUTPUT=$(abspath $(BUILD))/docs ZV_SOURCE_DIR=$(CURDIR) ZV_WARN_AS_ERROR=$(DOCS_WARN_AS_ERROR) \
	  doxygen docs/Doxyfile
	@echo "API reference: $(BUILD)/docs/html/index.html"

# The demo needs the library and the two tools it runs, nothing else.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target zorvanetic-serve zorvanetic-call
	@bash scripts/demo.sh $(BUILD)

# The Debian packages (cmake/debian.cmake) in $(DEB_BUILD)/packages: a Release build for /usr.
package: PACKAGES += dpkg-dev
$(DEB_BUILD)/build.ninja: | deps
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DZORVANETIC_TESTS=OFF -DZORVANETIC_BENCH=OFF

package: deps $(DEB_BUILD)/build.ninja
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/packages/*.deb
	cd $(DEB_BUILD) && cpack -G DEB

# The packages installed with dpkg into a minimal Debian (made once by debootstrap and kept in
# $(DEB_BUILD)/debian-root), and used from there: scripts/package_test.sh.
package-test: PACKAGES += debootstrap
package-test: package
	bash scripts/package_test.sh $(DEB_BUILD)

# The whole tree (library, tools, tests, benchmarks, Python module) built by clang in
# Release with every warning an error; nothing is run.
clang-werror: PACKAGES += clang
$(CLANG_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS=-Werror

clang-werror: deps $(CLANG_BUILD)/build.ninja
	cmake --build $(CLANG_BUILD) -j $(JOBS)

# Every C++ file the repository tracks, laid out by .clang-format (format-check only looks).
SOURCES = $$(git ls-files '*.cpp' '*.h')
format format-check: PACKAGES += clang-format
format: deps
	@clang-format -i $(SOURCES)
format-check: deps
	@clang-format --dry-run -Werror $(SOURCES) && echo "format: every file as .clang-format lays it out"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(CLANG_BUILD) $(DEB_BUILD)
