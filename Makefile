# The two commands a new user needs: `make run` and `make test`. Both install
# what a fresh Debian machine lacks first.

# The built-in table is the shipped sample's; a catalogue of one's own needs no
# build: tomeloom --catalogue FILE.
ifeq ($(origin CATALOGUE),command line)
$(error CATALOGUE= is gone: run tomeloom --catalogue FILE instead (README.md, "Your own catalogue"))
endif
CATALOGUE_DIR  := $(CURDIR)/data
CATALOGUE_ARGS := -DTOMELOOM_TESTS=ON
BUILD      ?= build
SAN_BUILD  ?= build-san
BENCH_BUILD ?= build-bench
PKG_BUILD  ?= build-pkg
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps build run test unit-test san-test e2e-test bench clean \
        install uninstall package fuzz

all: build

deps:
	@tools/install-deps

build: deps
	cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTOMELOOM_CATALOGUE_DIR="$(CATALOGUE_DIR)" $(CATALOGUE_ARGS) $(CMAKE_ARGS) >/dev/null
	cmake --build "$(BUILD)" -j $(JOBS)

# The program runs in a working folder of its own, so that nothing it writes
# ("$$tmp.txt", saved records) lands in the source tree.
run: build
	mkdir -p "$(BUILD)/run"
	cp "$(CATALOGUE_DIR)/sf.txt" "$(BUILD)/run/sf.txt"
	cd "$(BUILD)/run" && ../tomeloom

# Unit and end-to-end tests, then the unit tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer.
test: build
	cd "$(BUILD)" && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory san-test

san-test: deps
	cmake -S . -B "$(SAN_BUILD)" -DCMAKE_BUILD_TYPE=Debug -DTOMELOOM_SANITIZE=ON \
	  -DTOMELOOM_CATALOGUE_DIR="$(CATALOGUE_DIR)" $(CATALOGUE_ARGS) $(CMAKE_ARGS) >/dev/null
	cmake --build "$(SAN_BUILD)" -j $(JOBS)
	cd "$(SAN_BUILD)" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE e2e

unit-test: build
	cd "$(BUILD)" && ctest --output-on-failure -j $(JOBS) -LE e2e

e2e-test: build
	cd "$(BUILD)" && ctest --output-on-failure -j $(JOBS) -L e2e

# Each fuzz target for FUZZ_SECONDS (45) from its seed corpus, in a clang
# build of its own; fails on any crash, leak or timeout.
fuzz: deps
	tools/run-fuzzers

# The microbenchmarks, in a Release build of their own; not part of `make test`.
# BENCH_ARGS goes to the benchmark program (e.g. --benchmark_filter=Viewer).
bench: deps
	cmake -S . -B "$(BENCH_BUILD)" -DCMAKE_BUILD_TYPE=Release -DTOMELOOM_BENCH=ON -DTOMELOOM_TESTS=OFF $(CMAKE_ARGS) >/dev/null
	cmake --build "$(BENCH_BUILD)" -j $(JOBS)
	"$(BENCH_BUILD)/bench/tomeloom_bench" $(BENCH_ARGS)

# The programs, the sample catalogue and the manual pages into $(PREFIX);
# DESTDIR=... stages them under another root. Build as yourself first
# (`make build`), then `sudo make install`: nothing is configured here, so the
# build folder stays yours. What went where is added to a list for uninstall.
# The umask is the usual one, since CMake creates folders through it: under a
# strict one, the folders would shut out every other user.
install:
	@[ -f "$(BUILD)/CMakeCache.txt" ] || $(MAKE) --no-print-directory build
	cmake --build "$(BUILD)" -j $(JOBS)
	umask 022 && DESTDIR="$(DESTDIR)" cmake --install "$(BUILD)" --prefix "$(PREFIX)"
	DESTDIR="$(DESTDIR)" awk '{ print ENVIRON["DESTDIR"] $$0 }' "$(BUILD)/install_manifest.txt" \
	  >> "$(BUILD)/installed_files.txt"
	sort -u -o "$(BUILD)/installed_files.txt" "$(BUILD)/installed_files.txt"

# Removes exactly the files that `make install` put in place (under DESTDIR
# too), and the program's own folders once they are empty.
uninstall:
	@list="$(BUILD)/installed_files.txt"; \
	if [ ! -f "$$list" ]; then echo "Nothing to uninstall: $$list is missing." >&2; exit 1; fi; \
	while IFS= read -r file; do \
	  [ -n "$$file" ] || continue; \
	  if [ -e "$$file" ] || [ -L "$$file" ]; then echo "Removing $$file"; rm -f -- "$$file" || exit 1; fi; \
	  folder=$$(dirname -- "$$file"); \
	  case "$$folder" in */tomeloom) rmdir -- "$$folder" 2>/dev/null || true;; esac; \
	done < "$$list"; \
	rm -f -- "$$list"

# The Debian package, built with all of Debian's hardening flags in a build of
# its own: $(PKG_BUILD)/tomeloom_<version>_<arch>.deb.
package: deps
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B "$(PKG_BUILD)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
	  -DTOMELOOM_TESTS=OFF -DTOMELOOM_SANITIZE=OFF -DTOMELOOM_FUZZ=OFF -DTOMELOOM_BENCH=OFF \
	  -DTOMELOOM_CATALOGUE_DIR="$(CATALOGUE_DIR)" \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" $(CMAKE_ARGS) >/dev/null
	cmake --build "$(PKG_BUILD)" -j $(JOBS)
	rm -f "$(PKG_BUILD)"/tomeloom_*.deb
	cd "$(PKG_BUILD)" && umask 022 && cpack -G DEB

clean:
	rm -rf "$(BUILD)" "$(SAN_BUILD)" "$(BENCH_BUILD)" "$(PKG_BUILD)"
