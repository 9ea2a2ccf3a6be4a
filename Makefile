# The two commands a new user needs: `make run` and `make test`. Both install
# what a fresh Debian machine lacks first.
BUILD      ?= build
SAN_BUILD  ?= build-san
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps build run test unit-test san-test e2e-test clean

all: build

deps:
	@tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The program runs in a working folder of its own, so that nothing it writes
# ("$$tmp.txt", saved records) lands in the source tree.
run: build
	mkdir -p $(BUILD)/run
	cp data/sf.txt $(BUILD)/run/sf.txt
	cd $(BUILD)/run && ../tomeloom

# Unit and end-to-end tests, then the unit tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory san-test

san-test: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTOMELOOM_SANITIZE=ON $(CMAKE_ARGS) >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE e2e

unit-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE e2e

e2e-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L e2e

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
