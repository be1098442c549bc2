# The two entry points: `make demo` (the main job) and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
# The test suites observe a few internal hooks; shipped builds leave them out.
CMAKE_FLAGS ?= -DSM_TEST_HOOKS=ON

.PHONY: all deps build demo test test-sanitize test-tsan bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The unit and fuzz suites again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DSM_SANITIZE=ON -DSM_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug > /dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -L "unit|fuzz" -j $(JOBS)

# The tests where threads share references and connections, built with ThreadSanitizer:
# the broker's concurrency, invocation and hostile-server suites, and the GIOP and
# session interop tests (their peers are separate processes).
TSAN_TARGETS = broker_concurrency_test broker_invocation_test broker_hostile_server_test \
  interop_giop interop_session
TSAN_TESTS = ^(Concurrency|Invocation|Hostile_Server|Giop[A-Za-z]*|Session_Test)\.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_FLAGS) -DSM_TSAN=ON -DSM_BUILD_BENCH=OFF > /dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -R '$(TSAN_TESTS)' -j $(JOBS)

bench: build
	@scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
