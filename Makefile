# The two entry points: `make demo` (the main job) and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# Shipping builds: release, no tests, benchmarks or omniORB parts.
INSTALL_BUILD ?= build-install
PACKAGE_BUILD ?= build-package
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
RELEASE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DSM_BUILD_TESTS=OFF -DSM_BUILD_BENCH=OFF -DSM_WITH_OMNIORB=OFF

.PHONY: all deps configure build demo test test-sanitize test-tsan test-package fuzz fuzz-build fuzz-seeds bench install uninstall package clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) > /dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds only what the demo runs (the libraries, sm-logout, the reference
# server); the compiler's output is shown only if the build fails.
demo: configure
	@echo "Building the libraries, sm-logout and the reference server..."
	@cmake --build $(BUILD) -j $(JOBS) --target sm-logout reference-server -- --no-print-directory \
	  > $(BUILD)/demo-build.log 2>&1 || { tail -n 40 $(BUILD)/demo-build.log; exit 1; }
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

# Coverage-guided fuzzing: the libFuzzer targets built with clang, ASan and UBSan, each
# run for FUZZ_SECONDS from its seeds in tests/fuzz/corpus/<target>; the inputs it
# finds gather in $(FUZZ_BUILD)/corpus/<target>, a failing one in $(FUZZ_BUILD).
FUZZ_TARGETS = module_values any typecode reference giop_reply sm_inspect
FUZZ_FLAGS = -max_len=16384 -malloc_limit_mb=64 -timeout=10 -print_final_stats=1
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DSM_FUZZ=ON \
	  -DSM_WITH_OMNIORB=OFF -DSM_BUILD_BENCH=OFF > /dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  echo "fuzz_$$t, $(FUZZ_SECONDS) s"; \
	  (cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    fuzz/fuzz_$$t $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) \
	    corpus/$$t $(CURDIR)/tests/fuzz/corpus/$$t > fuzz_$$t.log 2>&1) \
	  || { tail -40 $(FUZZ_BUILD)/fuzz_$$t.log; exit 1; }; \
	  grep -E '^stat::(number_of_executed_units|new_units_added)|cov:' $(FUZZ_BUILD)/fuzz_$$t.log | tail -3; \
	done

# Writes the seed corpora again from the encodings the library itself makes.
fuzz-seeds: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  rm -rf tests/fuzz/corpus/$$t; mkdir -p tests/fuzz/corpus; \
	  SM_FUZZ_SEEDS=$(CURDIR)/tests/fuzz/corpus/$$t $(FUZZ_BUILD)/fuzz/fuzz_$$t || exit 1; \
	done

bench: build
	@scripts/bench $(BUILD)

# make install PREFIX=/opt/sm: a release build of the libraries and tools, installed
# under PREFIX (relocatable: the prefix may be moved afterwards).
install: deps
	cmake -S . -B $(INSTALL_BUILD) $(RELEASE_FLAGS) -DCMAKE_INSTALL_PREFIX="$(PREFIX)" > /dev/null
	cmake --build $(INSTALL_BUILD) -j $(JOBS)
	cmake --install $(INSTALL_BUILD)

uninstall:
	cmake --build $(INSTALL_BUILD) --target uninstall

# The Debian packages, for /usr, in $(PACKAGE_BUILD)/.
package: deps
	cmake -S . -B $(PACKAGE_BUILD) $(RELEASE_FLAGS) -DCMAKE_INSTALL_PREFIX=/usr -DSM_INSTALL_RPATH=OFF > /dev/null
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && rm -f *.deb && cpack -G DEB
	@ls -l $(PACKAGE_BUILD)/*.deb

# As root: installs the packages, builds and runs a consumer against them, removes them.
test-package: package
	scripts/package-test $(PACKAGE_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(INSTALL_BUILD) $(PACKAGE_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
