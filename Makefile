# The two entry points: `make demo` (the main job) and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
# Shipping builds: release, no tests, benchmarks or omniORB parts.
INSTALL_BUILD ?= build-install
PACKAGE_BUILD ?= build-package
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
RELEASE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DSM_BUILD_TESTS=OFF -DSM_BUILD_BENCH=OFF -DSM_WITH_OMNIORB=OFF

.PHONY: all deps configure build demo test test-sanitize test-package bench install uninstall package clean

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

bench: build
	@scripts/bench $(BUILD)

# make install PREFIX=/opt/sm: a release build of the libraries and tools, installed
# under PREFIX (relocatable: the prefix may be moved afterwards).
install: deps
	cmake -S . -B $(INSTALL_BUILD) $(RELEASE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX) > /dev/null
	cmake --build $(INSTALL_BUILD) -j $(JOBS)
	cmake --install $(INSTALL_BUILD)

uninstall:
	cmake --build $(INSTALL_BUILD) --target uninstall

# The Debian packages, for /usr, in $(PACKAGE_BUILD)/.
package: deps
	cmake -S . -B $(PACKAGE_BUILD) $(RELEASE_FLAGS) -DCMAKE_INSTALL_PREFIX=/usr -DSM_INSTALL_RPATH=OFF > /dev/null
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB
	@ls -l $(PACKAGE_BUILD)/*.deb

# As root: installs the packages, builds and runs a consumer against them, removes them.
test-package: package
	scripts/package-test $(PACKAGE_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(INSTALL_BUILD) $(PACKAGE_BUILD)
