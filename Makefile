# The two commands of the README: `make quickstart` and `make test`. Both set up a fresh
# machine first (scripts/setup is quiet when everything is present).
PYTHON ?= python3
JOBS ?= $(shell nproc)
BUILD_DIR = build/cp311-abi3-linux_x86_64

.PHONY: setup build quickstart test

setup:
	@scripts/setup

# One CMake build serves the wheel and the C++ tests: scikit-build-core keeps it in BUILD_DIR.
build: setup
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PYTHON) -m pip install --no-build-isolation \
	  --no-deps -q --disable-pip-version-check .

quickstart: build
	$(PYTHON) examples/quickstart.py

test: build
	ctest --test-dir $(BUILD_DIR) -E '_conformance$$' --output-on-failure -j $(JOBS)
	scripts/conformance $(BUILD_DIR) $(JOBS)
	$(PYTHON) -m pytest -q tests/python
