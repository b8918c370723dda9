# The README's commands: `make demo` and `make test`; both begin with `make setup`.
SHELL := /bin/bash
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
PIP := $(PY) -m pip
APT_PACKAGES := libeigen3-dev libtbb-dev libgtest-dev mesa-vulkan-drivers libvulkan1 libopenblas-serial-dev
PY_TOOLS := scikit-build-core numpy pytest hypothesis scipy cmake ninja wgpu==0.32.0
CPP_BUILD := build/cpp
BENCH_BUILD := build/bench
FUZZ_BUILD := build/fuzz
CMAKE := $(VENV)/bin/cmake
CTEST := $(VENV)/bin/ctest

.PHONY: setup system-packages venv install test cpp-test py-test demo bench fuzz clean

setup: system-packages venv install

system-packages:
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing system packages:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

$(VENV)/.tools: pyproject.toml Makefile
	test -x $(PY) || $(PYTHON) -m venv $(VENV)
	$(PIP) install -q --upgrade pip
	$(PIP) install -q $(PY_TOOLS)
	touch $@

venv: $(VENV)/.tools

# Incremental: the CMake build directory under build/ persists between runs.
install: venv
	$(PIP) install -q --no-build-isolation --no-deps .

cpp-test: venv
	$(CMAKE) -S . -B $(CPP_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_BUILD_TESTS=ON -DVN_SANITIZE=ON > /dev/null
	$(CMAKE) --build $(CPP_BUILD)
	ASAN_OPTIONS=detect_leaks=1 $(CTEST) --test-dir $(CPP_BUILD) --output-on-failure -j2

py-test: install
	$(PY) -m pytest -q tests

test: setup cpp-test py-test

demo: setup
	$(PY) demo/demo.py

bench: venv
	$(CMAKE) -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
	  -DCMAKE_BUILD_TYPE=Release -DVN_BUILD_BENCH=ON > /dev/null
	$(CMAKE) --build $(BENCH_BUILD)
	for b in $(BENCH_BUILD)/bench_*; do echo "== $$b"; $$b; done

# Runs the reader's fuzz target for FUZZ_SECONDS (clang with libFuzzer).
FUZZ_SECONDS ?= 60
# libstdc++ 12 hides std::expected from clang unless told its concepts suffice.
FUZZ_CXXFLAGS := -D__cpp_concepts=202002L -Wno-macro-redefined
fuzz: venv
	@command -v clang++-16 > /dev/null || (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang-16 libclang-rt-16-dev)
	CXX=clang++-16 CXXFLAGS="$(FUZZ_CXXFLAGS)" $(CMAKE) -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_BUILD_FUZZ=ON > /dev/null
	$(CMAKE) --build $(FUZZ_BUILD)
	mkdir -p build/fuzz-corpus
	$(FUZZ_BUILD)/fuzz_reader -max_total_time=$(FUZZ_SECONDS) build/fuzz-corpus fuzz/seeds

clean:
	rm -rf build $(VENV)
