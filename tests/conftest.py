"""Shared test scaffolding.

The suite imports the modules as their users do, ``src.logica.habitorio`` and
``src.logica.vitrela``, from the tree named by LOGICA_RAIZ (the repository root
by default; ``make check`` points it at the sanitizer build's own tree).
"""

import json
import os
import subprocess
import sys
from dataclasses import dataclass, field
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


def correr(programa, *argumentos, opciones=(), timeout=120, cwd=RAIZ, env=None):
    """Runs the Python program `programa` (a path) with `argumentos` in a fresh
    interpreter; `opciones` go to the interpreter before it. By default the
    child runs in the tree under test and imports the same build."""
    return subprocess.run(
        [sys.executable, *opciones, str(programa), *map(str, argumentos)],
        capture_output=True,
        text=True,
        timeout=timeout,
        cwd=cwd,
        env=entorno_hijo() if env is None else env,
    )


def hijo(programa, *argumentos, callado=False, timeout=120):
    """Runs the child program tests/<programa>.py with `argumentos`; returns
    the JSON its last line prints. With `callado` the child runs with
    faulthandler on and must write nothing to stderr."""
    r = correr(
        Path(__file__).with_name(f"{programa}.py"),
        *argumentos,
        opciones=("-X", "faulthandler") if callado else (),
        timeout=timeout,
    )
    assert r.returncode == 0, r.stderr
    if callado:
        assert not r.stderr.strip(), r.stderr
    return json.loads(r.stdout.strip().splitlines()[-1])


@dataclass(frozen=True)
class ExecFallido:
    """A failed initialisation, named by its case in hijo_exec_fallido.py: the
    exception it gives, the names bound when it struck (None where no stand-in
    can look), and the calls its stand-in received."""

    caso: str
    error: list[str]
    ligados: list[str] | None
    llamadas: list = field(default_factory=list)


def modulo_none(nombre):
    """The standard module `nombre` blocked in sys.modules: importing it fails
    before anything is bound."""
    error = ["ModuleNotFoundError", f"import of {nombre} halted; None in sys.modules"]
    return ExecFallido(f"{nombre}_none", error, None)


def modulo_sin(nombre, atributo, ligados):
    """The standard module `nombre` replaced by one without `atributo`."""
    error = ["ImportError", f"cannot import name {atributo}"]
    return ExecFallido(f"{nombre}_sin_{atributo.lower()}", error, ligados)


def comprobar_exec_fallido(modulo, caso, nombres, funciona):
    """Runs the failed initialisation `caso` of `modulo` in a child and checks
    what it left, and that the retry gives a whole module (names `nombres`)
    that works as `funciona` says."""
    assert hijo("hijo_exec_fallido", modulo, caso.caso) == {
        "error": caso.error,
        "init": 1,
        "fuera": True,
        "ligados": caso.ligados,
        "nuevo": True,
        "nombres": nombres,
        "funciona": funciona,
        "llamadas": caso.llamadas,
    }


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
