# Two entry points: `make run` builds and starts the program, `make test` builds with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test. Both install the
# Debian packages they need first (scripts/install-deps, idempotent).

JOBS ?= $(shell nproc)
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test

.PHONY: all deps build run test clean

all: build

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TESTS=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

PROGRAM = $(abspath $(BUILD_DIR))/src/apps/Tarnwick/tarnwick

# A failed build has stopped make before this; a build that made no program is said as such.
run: build
	@if [ ! -x "$(PROGRAM)" ]; then \
	  echo "make run: the build finished, but there is no program at $(PROGRAM)" >&2; \
	  exit 1; \
	fi
	@exec "$(PROGRAM)"

test: deps
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_TESTS=ON
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	cd $(TEST_BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR)
