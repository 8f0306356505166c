# Front door of the build. `make` builds both modules in place into
# src/logica/; see README.md for the other targets.

# The interpreter is looked for on first use only, so that targets that need
# no Python (clean) work on any machine. tools/find-python may install
# Debian's python3.13-dev; it says so before it does.
define buscar_python
$(or $(shell PYTHON='$(PYTHON)' tools/find-python),$(error no CPython 3.13 with headers found; see the message above, or run: make PYTHON=/path/to/python3.13))
endef
PY = $(eval PY := $(buscar_python))$(PY)

# ESTRICTO=ON turns warnings into errors; `make check`, `make lint` and CI
# always build that way.
ESTRICTO  ?= OFF

VENV      := .venv
VPY       := $(VENV)/bin/python
BUILD     := build/release
ASAN      := build/asan
ASAN_RAIZ := $(ASAN)/raiz
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE     ?= cmake
PYTEST    := $(VPY) -m pytest -q

.PHONY: all build demo test check coverage bench lint clean distclean
all: build $(VENV)/.listo

build:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=$(PY) \
	    -DLOGICA_ESTRICTO=$(ESTRICTO) >/dev/null
	$(CMAKE) --build $(BUILD) -j $(JOBS)

$(VENV)/.listo: requirements-dev.txt
	rm -rf $(VENV)
	$(PY) -m venv $(VENV)
	$(VPY) -m pip install -q --disable-pip-version-check -r requirements-dev.txt
	touch $@

demo: build
	$(PY) examples/demo.py $(ARGS)

test: all
	$(PYTEST) tests

# The sanitizer copy lives in its own tree: build/asan/raiz/src/logica holds
# the package's Python files and the instrumented modules, and the suite is
# pointed at it through LOGICA_RAIZ.
check: all
	$(CMAKE) -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DPython_EXECUTABLE=$(PY) \
	    -DLOGICA_SANITIZAR=ON -DLOGICA_ESTRICTO=ON -DLOGICA_DESTINO=$(abspath $(ASAN_RAIZ))/src/logica >/dev/null
	$(CMAKE) --build $(ASAN) -j $(JOBS)
	cp src/__init__.py $(ASAN_RAIZ)/src/__init__.py
	cp src/logica/__init__.py $(ASAN_RAIZ)/src/logica/__init__.py
	LOGICA_RAIZ=$(abspath $(ASAN_RAIZ)) LOGICA_ASAN=1 \
	LD_PRELOAD="$$(cat $(ASAN)/precarga)" \
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	PYTHONMALLOC=malloc $(PYTEST) -p no:cacheprovider tests
	LOGICA_FIABILIDAD=1 $(PYTEST) -p no:cacheprovider tests/test_fiabilidad.py

# Coverage: both modules built with gcov's instrumentation in a tree of their
# own (build/cobertura/raiz, as for check), the suite run against them, then
# gcovr's per-file tables of line and of branch coverage.
COBERTURA      := build/cobertura
COBERTURA_RAIZ := $(COBERTURA)/raiz

coverage: $(VENV)/.listo
	$(CMAKE) -S . -B $(COBERTURA) -DCMAKE_BUILD_TYPE=Debug -DPython_EXECUTABLE=$(PY) \
	    -DLOGICA_COBERTURA=ON -DLOGICA_ESTRICTO=$(ESTRICTO) \
	    -DLOGICA_DESTINO=$(abspath $(COBERTURA_RAIZ))/src/logica >/dev/null
	$(CMAKE) --build $(COBERTURA) -j $(JOBS)
	cp src/__init__.py $(COBERTURA_RAIZ)/src/__init__.py
	cp src/logica/__init__.py $(COBERTURA_RAIZ)/src/logica/__init__.py
	find $(COBERTURA) -name '*.gcda' -delete
	LOGICA_RAIZ=$(abspath $(COBERTURA_RAIZ)) $(PYTEST) -p no:cacheprovider tests
	$(VPY) -m gcovr --root . --object-directory $(COBERTURA) --filter 'src/logica/' \
	    --exclude-throw-branches --txt-metric line --txt-metric branch

bench: all
	$(VPY) bench/bench.py

# Style and static checks. clang-tidy reads the compile commands that CMake's
# configure step writes (in a tree of its own, so that the strict settings do
# not touch the release build); LINT_BUILD=build/<name> points it elsewhere.
LINT_BUILD     ?= build/lint
RUN_CLANG_TIDY ?= run-clang-tidy
CXX_FUENTES    := $(wildcard src/logica/*/*.cpp src/logica/*/*.hpp)

lint: $(VENV)/.listo
	clang-format --dry-run -Werror $(CXX_FUENTES)
	$(CMAKE) -S . -B $(LINT_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=$(PY) \
	    -DLOGICA_ESTRICTO=ON >/dev/null
	$(RUN_CLANG_TIDY) -quiet -j $(JOBS) -p $(LINT_BUILD) '$(CURDIR)/src/logica/.*\.cpp$$'
	$(VPY) -m ruff check tests bench examples

clean:
	rm -rf build src/logica/*.so src/logica/*.pyd src/logica/*.pdb

distclean: clean
	rm -rf $(VENV)

# Windows x64. `make windows` cross-compiles both modules with Debian's
# MinGW-w64 g++ into src/logica/*.cp313-win_amd64.pyd (tools/windows-build);
# `make test-windows` runs the suite on the official embeddable CPython 3.13
# for Windows under Wine (tools/windows-runtime, tools/windows-python).
.PHONY: windows test-windows
windows: $(VENV)/.listo
	PIP_PYTHON=$(VPY) tools/windows-build

test-windows: windows
	tools/windows-python -m pytest -q -p no:cacheprovider -rs tests
