# The two commands a new user needs: `make run` and `make test`. Both install
# what a fresh Debian machine lacks first.

# CATALOGUE=folder builds and runs the program with that folder's sf.txt and
# catalogue.tsv instead of the shipped sample in data/, in a build folder of its
# own, so that the default build (and every test) keeps the sample.
ifdef CATALOGUE
CATALOGUE_DIR  := $(abspath $(CATALOGUE))
BUILD          ?= build-own
CATALOGUE_ARGS := -DTOMELOOM_TESTS=OFF
else
CATALOGUE_DIR  := $(CURDIR)/data
CATALOGUE_ARGS := -DTOMELOOM_TESTS=ON
endif
BUILD      ?= build
SAN_BUILD  ?= build-san
BENCH_BUILD ?= build-bench
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps build run test unit-test san-test e2e-test bench clean sample-only

all: build

deps:
	@tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTOMELOOM_CATALOGUE_DIR="$(CATALOGUE_DIR)" $(CATALOGUE_ARGS) $(CMAKE_ARGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The program runs in a working folder of its own, so that nothing it writes
# ("$$tmp.txt", saved records) lands in the source tree.
run: build
	mkdir -p $(BUILD)/run
	cp "$(CATALOGUE_DIR)/sf.txt" $(BUILD)/run/sf.txt
	cd $(BUILD)/run && ../tomeloom

# Unit and end-to-end tests, then the unit tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer.
test: sample-only build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory san-test

san-test: sample-only deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTOMELOOM_SANITIZE=ON \
	  -DTOMELOOM_CATALOGUE_DIR="$(CATALOGUE_DIR)" $(CATALOGUE_ARGS) $(CMAKE_ARGS) >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE e2e

unit-test: sample-only build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE e2e

e2e-test: sample-only build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L e2e

# The tests know the shipped sample; another catalogue is only built and run.
sample-only:
	@if [ -n "$(CATALOGUE)" ]; then \
	  echo "The tests run on the shipped sample: run them without CATALOGUE=." >&2; exit 2; fi

# The microbenchmarks, in a Release build of their own; not part of `make test`.
# BENCH_ARGS goes to the benchmark program (e.g. --benchmark_filter=Viewer).
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTOMELOOM_BENCH=ON -DTOMELOOM_TESTS=OFF $(CMAKE_ARGS) >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/tomeloom_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(BENCH_BUILD)
