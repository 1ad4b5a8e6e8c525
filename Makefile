# The two commands of the README: `make quickstart` and `make test`. Both set up the machine and
# the project's virtual environment .venv/ first (scripts/setup is quiet when everything is
# present). PYTHON=... builds for another interpreter instead of the venv's.
PYTHON ?= $(CURDIR)/.venv/bin/python
JOBS ?= $(shell nproc)
BUILD_DIR = build/cp311-abi3-linux_x86_64

.PHONY: setup build module quickstart test check-sanitize check-threads fuzz

setup:
	@scripts/setup $(PYTHON)

# One CMake build serves the module and the C++ tests: scikit-build-core keeps it in BUILD_DIR.
# `build` compiles every target and installs the module; `module` compiles only the module.
build: setup
	@scripts/build $(PYTHON) $(JOBS)

module: setup
	@scripts/build $(PYTHON) $(JOBS) _quarndb

quickstart: module
	$(PYTHON) examples/quickstart.py

# Once the module is built, the rest of the build, the C++ tests and the conformance runners run
# beside the Python tests that may share the machine; then the Python tests that need the
# machine (scripts/test).
test: module
	scripts/test $(PYTHON) $(BUILD_DIR) $(JOBS)

# The C++ tests, the conformance runners and the Python tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, from a build of their own in build/sanitize.
check-sanitize: setup
	scripts/check-sanitize $(PYTHON) $(JOBS)

# Every source of src/ under clang's thread-safety analysis (clang, which setup installs here,
# checks the ABSL_GUARDED_BY and lock annotations; nothing is linked).
check-threads:
	@FUZZ=1 scripts/setup $(PYTHON)
	scripts/check-threads $(PYTHON) $(JOBS)

# Every fuzz target for FUZZ_SECONDS each (with clang and libFuzzer, which setup installs here),
# then the new inputs that reach more code merged into tests/fuzz/corpus/.
FUZZ_SECONDS ?= 300
fuzz:
	@FUZZ=1 scripts/setup $(PYTHON)
	scripts/fuzz $(FUZZ_SECONDS) $(JOBS)
