"""Shared test scaffolding.

The suite imports the modules as their users do, ``src.logica.habitorio`` and
``src.logica.vitrela``, from the tree named by LOGICA_RAIZ (the repository root
by default; ``make check`` points it at the sanitizer build's own tree).
"""

import json
import os
import subprocess
import sys
import textwrap
from pathlib import Path, PurePosixPath

import pytest
from hypothesis import HealthCheck, settings

from nombres_esperados import (  # noqa: F401 - the tests take them from here
    DUNDERS,
    INTERPRETE_CAMBIADO,
    NOMBRES_HABITORIO,
    NOMBRES_VITRELA,
)

REPO = Path(__file__).resolve().parent.parent
RAIZ = Path(os.environ.get("LOGICA_RAIZ", REPO)).resolve()
ASAN = bool(os.environ.get("LOGICA_ASAN"))

if str(RAIZ) not in sys.path[:1]:
    sys.path.insert(0, str(RAIZ))


# Hypothesis draws the same examples on every run and keeps no database of
# past failures, and nothing it decides depends on how long a run takes (no
# deadline, no health check on speed): a run on a loaded machine is the run on
# an idle one.
settings.register_profile(
    "logica",
    derandomize=True,
    database=None,
    deadline=None,
    max_examples=500,
    suppress_health_check=[HealthCheck.too_slow],
)
settings.load_profile("logica")


def _exigir_preload_si_instrumentado():
    # An AddressSanitizer build loaded without its runtime preloaded kills the
    # process with status 1 and no output; say why before that can happen.
    carpeta = RAIZ / "src" / "logica"
    instrumentados = [so for so in carpeta.glob("*.so") if b"libasan.so" in so.read_bytes()]
    if not instrumentados:
        return
    with open("/proc/self/maps", encoding="utf-8", errors="replace") as mapas:
        if "libasan" in mapas.read():
            return
    pytest.exit(
        f"{instrumentados[0]} is built with AddressSanitizer but libasan is not preloaded; "
        "run it through `make check` (LD_PRELOAD of gcc's libasan and libubsan).",
        returncode=3,
    )


def pytest_configure(config):
    _exigir_preload_si_instrumentado()


def entorno_hijo(**extra):
    """Environment for a child Python that must import the same build."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(RAIZ), env.get("PYTHONPATH")]))
    env.update(extra)
    return env


def correr(codigo, timeout=120, opciones=(), **extra_env):
    """Runs `codigo` in a fresh interpreter (cwd: the tree under test);
    `opciones` go to the interpreter before the code."""
    return subprocess.run(
        [sys.executable, *opciones, "-c", codigo],
        capture_output=True,
        text=True,
        timeout=timeout,
        cwd=RAIZ,
        env=entorno_hijo(**extra_env),
    )


def hijo(programa, *argumentos, callado=False, timeout=120):
    """Runs the child program tests/<programa>.py with `argumentos` in a fresh
    interpreter (cwd: the tree under test); returns the JSON its last line
    prints. With `callado` the child runs with faulthandler on and must write
    nothing to stderr."""
    r = subprocess.run(
        [
            sys.executable,
            *(("-X", "faulthandler") if callado else ()),
            str(Path(__file__).with_name(f"{programa}.py")),
            *map(str, argumentos),
        ],
        capture_output=True,
        text=True,
        timeout=timeout,
        cwd=RAIZ,
        env=entorno_hijo(),
    )
    assert r.returncode == 0, r.stderr
    if callado:
        assert not r.stderr.strip(), r.stderr
    return json.loads(r.stdout.strip().splitlines()[-1])


def observar(codigo, *, callado=False, **sustituciones):
    """Runs `codigo` in a fresh interpreter; returns the JSON its last line prints.

    Each keyword replaces its name in the code by a dedented snippet, and
    DUNDERS stands for the import system's own names. With `callado` the
    child runs with faulthandler on and must write nothing to stderr.
    """
    codigo = textwrap.dedent(codigo).replace("DUNDERS", repr(DUNDERS))
    for clave, valor in sustituciones.items():
        codigo = codigo.replace(clave, textwrap.dedent(valor))
    r = correr(codigo, opciones=("-X", "faulthandler") if callado else ())
    assert r.returncode == 0, r.stderr
    if callado:
        assert not r.stderr.strip(), r.stderr
    return json.loads(r.stdout.strip().splitlines()[-1])


# A child that imports MODULO with PREPARAR in place (which is expected to make
# the initialisation fail, calling capturar() from inside it to catch the
# half-built module), then undoes it with DESHACER and imports again.
_EXEC_FALLIDO = """
import importlib, json, sys, traceback, types
NOMBRE = "MODULO"
capturados = []
llamadas = []
def capturar():
    capturados.append(sys.modules.get(NOMBRE))
PREPARAR
try:
    importlib.import_module(NOMBRE)
    error = None
except BaseException as e:
    error = [type(e).__name__, str(e)]
    traza = [t.name for t in traceback.extract_tb(e.__traceback__)]
fuera = NOMBRE not in sys.modules
DESHACER
m = importlib.import_module(NOMBRE)
print(json.dumps({
    "error": error,
    "init": traza.count("init " + NOMBRE),
    "fuera": fuera,
    "ligados": [n for n in vars(capturados[0]) if n not in DUNDERS] if capturados else None,
    "nuevo": all(m is not c for c in capturados),
    "nombres": [n for n in vars(m) if n not in DUNDERS],
    "funciona": COMPROBAR,
    "llamadas": llamadas,
}))
"""


def comprobar_exec_fallido(modulo, caso, comprobar, nombres, funciona):
    """Runs a failed-initialisation `caso` (preparation, undoing, error, names
    bound, stand-in calls) on `modulo`, and checks what it left and that the
    retry gives a whole module on which `comprobar` evaluates to `funciona`."""
    preparar, deshacer, error, ligados, llamadas = caso
    v = exec_fallido(modulo, preparar, deshacer, comprobar)
    assert v == {
        "error": error,
        "init": 1,
        "fuera": True,
        "ligados": ligados,
        "nuevo": True,
        "nombres": nombres,
        "funciona": funciona,
        "llamadas": llamadas,
    }


def fallo_modulo_none(nombre):
    """A failed-initialisation case: the standard module `nombre` blocked
    in sys.modules, so importing it fails before anything is bound."""
    return (
        f'sys.modules["{nombre}"] = None',
        f'del sys.modules["{nombre}"]',
        ["ModuleNotFoundError", f"import of {nombre} halted; None in sys.modules"],
        None,
        [],
    )


def fallo_modulo_sin(nombre, atributo, ligados):
    """A failed-initialisation case: the standard module `nombre` replaced by
    one without `atributo`, which sees the namespace when it is asked."""
    preparar = f"""
        falso = types.ModuleType("{nombre}")
        def __getattr__(nombre):
            capturar()
            raise AttributeError(nombre)
        falso.__getattr__ = __getattr__
        sys.modules["{nombre}"] = falso
        """
    error = ["ImportError", f"cannot import name {atributo}"]
    return preparar, f'del sys.modules["{nombre}"]', error, ligados, []


def exec_fallido(modulo, preparar, deshacer, comprobar):
    """What a failed initialisation of `modulo` left, and how the retry went.

    `comprobar` is an expression on the retried module `m` that shows it works.
    """
    return observar(
        _EXEC_FALLIDO.replace("MODULO", modulo), PREPARAR=preparar, DESHACER=deshacer, COMPROBAR=comprobar
    )


@pytest.fixture
def habitorio_posix(habitorio, monkeypatch):
    """The module with POSIX path rules: its own PurePath where the host is
    POSIX, pathlib's PurePosixPath elsewhere."""
    if os.name == "nt":
        monkeypatch.setattr(habitorio, "PurePath", PurePosixPath)
    return habitorio


@pytest.fixture
def habitorio():
    """The module, with its namespace and caches restored after the test."""
    import src.logica.habitorio as modulo

    antes = dict(vars(modulo))
    modulo.sid_usuario_actual.cache_clear()
    modulo.perfiles_del_equipo.cache_clear()
    try:
        yield modulo
    finally:
        vars(modulo).clear()
        vars(modulo).update(antes)
        modulo.sid_usuario_actual.cache_clear()
        modulo.perfiles_del_equipo.cache_clear()
