# Front door of the build. `make` builds both modules in place into
# src/logica/; see README.md for the other targets.

# The interpreter is looked for on first use only, so that targets that need
# no Python (clean) work on any machine. Looking installs nothing: on a machine
# without one, the recipe of `interprete` below installs Debian's packages
# before any recipe asks for it.
define buscar_python
$(or $(shell PYTHON='$(PYTHON)' tools/find-python),$(error no CPython 3.13 with headers found; see the message above, or run: make PYTHON=/path/to/python3.13))
endef
PY = $(eval PY := $(buscar_python))$(PY)

# ESTRICTO=ON turns warnings into errors; `make check`, `make lint` and CI
# always build that way.
ESTRICTO  ?= OFF

# EMAIL_SOPORTE=address sets the support address that vitrela publishes (the
# CMake cache variable LOGICA_EMAIL_SOPORTE); without it each configure goes
# back to CMakeLists.txt's default, so a build has what its make command said.
EMAIL_SOPORTE ?=
CORREO = $(if $(EMAIL_SOPORTE),-DLOGICA_EMAIL_SOPORTE='$(EMAIL_SOPORTE)',-ULOGICA_EMAIL_SOPORTE)

VENV      := .venv
VPY       := $(VENV)/bin/python
BUILD     := build/release
ASAN      := build/asan
ASAN_RAIZ := $(ASAN)/raiz
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE     ?= cmake
PYTEST    := $(VPY) -m pytest -q

.PHONY: all build demo test check coverage bench lint clean distclean interprete
all: build $(VENV)/.listo

# Installs Debian's python3.13-dev and python3.13-venv (through sudo when not
# root) when no CPython 3.13 with headers is found, PYTHON is not given and
# apt offers them; otherwise does nothing.
interprete:
	@if [ -z '$(PYTHON)' ] && ! tools/find-python >/dev/null 2>&1 && \
	    apt-cache show python3.13-dev >/dev/null 2>&1; then \
	    echo "make: installing Debian's python3.13-dev and python3.13-venv" >&2; \
	    if [ "$$(id -u)" = 0 ]; then sudo=; else sudo=sudo; fi; \
	    $$sudo apt-get install -y python3.13-dev python3.13-venv; \
	fi

build: | interprete
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=$(PY) \
	    -DLOGICA_ESTRICTO=$(ESTRICTO) $(CORREO) >/dev/null
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# Wheels only, each checked against its digest in requirements-dev.txt.
$(VENV)/.listo: requirements-dev.txt | interprete
	rm -rf $(VENV)
	$(PY) -m venv $(VENV)
	$(VPY) -m pip install -q --disable-pip-version-check --require-hashes --only-binary :all: \
	    -r requirements-dev.txt
	touch $@

demo: build
	$(PY) examples/demo.py $(ARGS)

test: all
	$(PYTEST) tests

# An instrumented copy lives in a tree of its own: $(1)/raiz/src/logica holds
# the package's Python files and the modules built in $(1) with the CMake
# options $(2) (Debug), and the suite is pointed at it through LOGICA_RAIZ.
define arbol_propio
	$(CMAKE) -S . -B $(1) -DCMAKE_BUILD_TYPE=Debug -DPython_EXECUTABLE=$(PY) $(CORREO) $(2) \
	    -DLOGICA_DESTINO=$(abspath $(1))/raiz/src/logica >/dev/null
	$(CMAKE) --build $(1) -j $(JOBS)
	cp src/__init__.py $(1)/raiz/src/__init__.py
	cp src/logica/__init__.py $(1)/raiz/src/logica/__init__.py
endef

# The suite on an AddressSanitizer + UBSan copy, then the allocation-failure sweeps.
# A sanitizer report ends the process that meets it, so it must not go where
# pytest captures output: pytest captures at the Python level only
# (--capture=sys), which leaves the process's stderr to the reports, and
# AddressSanitizer writes its reports to files in $(ASAN_INFORMES), one per
# process (the child processes of the tests included), which are printed
# after the suite when it fails. The sanitizers abort on error, so that
# faulthandler names the test that was running. (The allocation-failure sweeps
# leave reports of children that crash in CPython's own faults, which they
# excuse; a passing suite prints none.)
ASAN_INFORMES := $(ASAN)/informes
check: all
	$(call arbol_propio,$(ASAN),-DLOGICA_SANITIZAR=ON -DLOGICA_ESTRICTO=ON)
	rm -rf $(ASAN_INFORMES) && mkdir -p $(ASAN_INFORMES)
	estado=0; \
	LOGICA_RAIZ=$(abspath $(ASAN_RAIZ)) LOGICA_ASAN=1 \
	LD_PRELOAD="$$(cat $(ASAN)/precarga)" \
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:log_path=$(abspath $(ASAN_INFORMES))/asan \
	UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
	PYTHONMALLOC=malloc $(PYTEST) -p no:cacheprovider --capture=sys tests || estado=$$?; \
	if [ $$estado -ne 0 ]; then \
	    for informe in $(ASAN_INFORMES)/*; do \
	        [ -f "$$informe" ] || continue; \
	        echo "make: sanitizer report $$informe:" >&2; \
	        cat "$$informe" >&2; \
	    done; \
	fi; \
	exit $$estado
	LOGICA_FIABILIDAD=1 $(PYTEST) -p no:cacheprovider tests/test_fiabilidad.py

# Coverage: both modules built with gcov's instrumentation in a tree of their
# own, the suite run against them, then gcovr's per-file tables of line and
# of branch coverage.
COBERTURA      := build/cobertura
COBERTURA_RAIZ := $(COBERTURA)/raiz

coverage: $(VENV)/.listo
	$(call arbol_propio,$(COBERTURA),-DLOGICA_COBERTURA=ON -DLOGICA_ESTRICTO=$(ESTRICTO))
	find $(COBERTURA) -name '*.gcda' -delete
	LOGICA_RAIZ=$(abspath $(COBERTURA_RAIZ)) $(PYTEST) -p no:cacheprovider tests
	$(VPY) -m gcovr --root . --object-directory $(COBERTURA) --filter 'src/logica/' \
	    --exclude-throw-branches --txt-metric line --txt-metric branch

# The floor module of the import rows is built here alone, into $(BUILD)/bench.
bench: all
	$(CMAKE) --build $(BUILD) --target piso -j $(JOBS)
	$(VPY) bench/bench.py --piso $(BUILD)/bench $(ARGS)

# Mutation pass (tools/mutacion.py): universalmutator, pinned with the test
# tools in requirements-dev.txt, writes every one-line slip of MUTACION_FUENTES;
# of those that compile to different object code, MUTACION_MUESTRA are drawn
# in the order that the draw number MUTACION_SEMILLA gives (the same number,
# the same sample). Each is built in build/mutacion, a tree of its own (only
# the slipped file is recompiled, then linked), and the suite is run against
# it with -x, the tests nearest the slipped file first, the long sweeps last;
# a run past MUTACION_LIMITE seconds counts as killed. It ends with a table of
# the survivors and the kill rate (the per-slip log: build/mutacion/registro.txt).
# MUTACION_DE_NUEVO=<log> runs the survivors that an earlier pass's log lists
# again, against the sources and tests as they are now, instead of a sample.
MUTACION_FUENTES ?= src/logica/comun src/logica/habitorio
MUTACION_MUESTRA ?= 80
MUTACION_SEMILLA ?= 1
MUTACION_LIMITE  ?= 900

.PHONY: mutation
mutation: $(VENV)/.listo | interprete
	$(VPY) tools/mutacion.py --python $(PY) --jobs $(JOBS) --muestra $(MUTACION_MUESTRA) \
	    --semilla $(MUTACION_SEMILLA) --limite $(MUTACION_LIMITE) \
	    $(if $(MUTACION_DE_NUEVO),--de-nuevo $(MUTACION_DE_NUEVO)) $(MUTACION_FUENTES)

# Style and static checks. clang-tidy reads the compile commands that CMake's
# configure step writes (in a tree of its own, so that the strict settings do
# not touch the release build); LINT_BUILD=build/<name> points it elsewhere.
LINT_BUILD     ?= build/lint
RUN_CLANG_TIDY ?= run-clang-tidy
CXX_FUENTES    := $(wildcard src/logica/*/*.cpp src/logica/*/*.hpp)

lint: $(VENV)/.listo
	clang-format --dry-run -Werror $(CXX_FUENTES)
	$(CMAKE) -S . -B $(LINT_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=$(PY) \
	    -DLOGICA_ESTRICTO=ON $(CORREO) >/dev/null
	$(RUN_CLANG_TIDY) -quiet -j $(JOBS) -p $(LINT_BUILD) '$(CURDIR)/src/logica/.*\.cpp$$'
	$(VPY) -m ruff check tests bench examples

clean:
	rm -rf build src/logica/*.so src/logica/*.pyd src/logica/*.pdb

distclean: clean
	rm -rf $(VENV)

# Windows x64. `make windows` cross-compiles both modules through CMake with
# Debian's MinGW-w64 g++ (cmake/mingw-w64.cmake) into
# src/logica/<name>.cp313-win_amd64.pyd, against the official embeddable
# CPython 3.13 for Windows (tools/windows-runtime) and CPython's Windows
# headers with an import library made from its python313.dll
# (tools/windows-python-dev); then checks that the modules import from
# KERNEL32.dll, msvcrt.dll and python313.dll alone. `make test-windows` runs
# the suite on that interpreter under Wine (tools/windows-python).
WINDOWS     := build/windows
WINDOWS_DEV  = $(abspath $(WINDOWS))/cpython
# FindPython's hints for a build against those files.
PYTHON_WINDOWS = -DPython_INCLUDE_DIR=$(WINDOWS_DEV)/include \
    -DPython_LIBRARY=$(WINDOWS_DEV)/libs/libpython313.a -DPython_SOABI=cp313-win_amd64
OBJDUMP_WINDOWS ?= x86_64-w64-mingw32-objdump

.PHONY: windows test-windows
windows: $(VENV)/.listo
	PIP_PYTHON=$(VPY) tools/windows-runtime >/dev/null
	PIP_PYTHON=$(VPY) tools/windows-python-dev >/dev/null
	$(CMAKE) -S . -B $(WINDOWS)/cmake -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOGICA_ESTRICTO=$(ESTRICTO) $(CORREO) $(PYTHON_WINDOWS) >/dev/null
	$(CMAKE) --build $(WINDOWS)/cmake -j $(JOBS)
	@for pyd in src/logica/habitorio.cp313-win_amd64.pyd src/logica/vitrela.cp313-win_amd64.pyd; do \
	    dlls=$$($(OBJDUMP_WINDOWS) -p $$pyd | sed -n 's/^[[:space:]]*DLL Name: //p' | LC_ALL=C sort | tr '\n' ' '); \
	    if [ "$$dlls" != "KERNEL32.dll msvcrt.dll python313.dll " ]; then \
	        echo "make: $$pyd should import from KERNEL32.dll, msvcrt.dll and python313.dll alone, not: $$dlls" >&2; \
	        exit 1; \
	    fi; \
	done

test-windows: windows
	tools/windows-python -m pytest -q -p no:cacheprovider -rs tests

# Windows x64 through the MSVC ABI (cmake/clang-cl.cmake): Debian's clang in
# MSVC mode compiles and lld-link links against the DLLs that an MSVC build
# loads, into a tree of its own, build/msvc/raiz/src/logica, so that neither
# Windows build overwrites the other; `make test-windows-msvc` points the
# suite at that tree through LOGICA_RAIZ. Needs Debian's clang, lld,
# libc++-dev and libwine-dev besides what `make windows` needs. The recipe
# then checks what the MinGW-w64 build's check cannot see:
# - no object file has a dynamic initialiser or terminator (.CRT$XC*,
#   .CRT$XI*, .CRT$XP*, .CRT$XT*): no start-up code is linked to run one;
# - each module imports from python313.dll, KERNEL32.dll, vcruntime140.dll
#   and the Universal CRT's api-ms-win-crt-*.dll alone;
# - each module exports PyInit_<name> alone.
MSVC        := build/msvc
MSVC_RAIZ   := $(MSVC)/raiz
MSVC_PYD     = $(MSVC_RAIZ)/src/logica/$(1).cp313-win_amd64.pyd
MSVC_DLLS   := KERNEL32.dll python313.dll vcruntime140.dll
MSVC_UCRT   := api-ms-win-crt-[a-z]*-l1-1-0.dll

.PHONY: windows-msvc test-windows-msvc
windows-msvc: $(VENV)/.listo
	PIP_PYTHON=$(VPY) tools/windows-runtime >/dev/null
	PIP_PYTHON=$(VPY) tools/windows-python-dev >/dev/null
	$(CMAKE) -S . -B $(MSVC)/cmake -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/clang-cl.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DLOGICA_ESTRICTO=$(ESTRICTO) $(CORREO) $(PYTHON_WINDOWS) \
	    -DLOGICA_DESTINO=$(abspath $(MSVC_RAIZ))/src/logica >/dev/null
	$(CMAKE) --build $(MSVC)/cmake -j $(JOBS)
	cp src/__init__.py $(MSVC_RAIZ)/src/__init__.py
	cp src/logica/__init__.py $(MSVC_RAIZ)/src/logica/__init__.py
	@objetos=$$(find $(MSVC)/cmake -name '*.obj'); \
	if [ -z "$$objetos" ]; then echo "make: no object files under $(MSVC)/cmake" >&2; exit 1; fi; \
	for obj in $$objetos; do \
	    if $(OBJDUMP_WINDOWS) -h $$obj | grep -q '\.CRT\$$X[CIPT]'; then \
	        echo "make: $$obj has a dynamic initialiser or terminator, which nothing runs in this build" >&2; \
	        exit 1; \
	    fi; \
	done
	@for modulo in habitorio vitrela; do \
	    pyd=$(call MSVC_PYD,$$modulo); \
	    informe=$$($(OBJDUMP_WINDOWS) -p $$pyd) || exit 1; \
	    for dll in $$(printf '%s\n' "$$informe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do \
	        case " $(MSVC_DLLS) " in *" $$dll "*) continue ;; esac; \
	        case $$dll in $(MSVC_UCRT)) continue ;; esac; \
	        echo "make: $$pyd imports from $$dll; only $(MSVC_DLLS) and $(MSVC_UCRT) may be" >&2; \
	        exit 1; \
	    done; \
	    exportado=$$(printf '%s\n' "$$informe" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$$/p' | \
	        sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | tr '\n' ' '); \
	    if [ "$$exportado" != "PyInit_$$modulo " ]; then \
	        echo "make: $$pyd should export PyInit_$$modulo alone, not: $$exportado" >&2; \
	        exit 1; \
	    fi; \
	done

test-windows-msvc: windows-msvc
	LOGICA_RAIZ=$(abspath $(MSVC_RAIZ)) tools/windows-python -m pytest -q -p no:cacheprovider -rs tests

# The MSVC route's compile step alone, kept for habit: `make windows-msvc`
# compiles every source with the same flags, warnings as errors included.
.PHONY: lint-msvc
lint-msvc:
	$(MAKE) windows-msvc ESTRICTO=ON
