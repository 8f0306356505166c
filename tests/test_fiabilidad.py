"""Reliability of src.logica.habitorio and src.logica.vitrela: no reference
leaks on any path of any function, and clean MemoryError (never a crash or a
SystemError) when an allocation fails during the import or during a call.

The allocation-failure sweeps fail one allocation at a time with
_testcapi.set_nomemory(n, n + 1), in child processes (fallos_de_memoria.py).
By default the import sweep takes every PASO-th n (every n for an import as
short as vitrela's); LOGICA_FIABILIDAD=1 (`make check`) sweeps every n. The
sweeps over one call of each scenario (escenarios.py) are short and always
take every n. The import is swept twice: whole, and its exec step alone with
the interpreter's free lists emptied, so that the small tuples, lists and
dicts the modules make are allocated, and can fail. An odd outcome is excused
only when gdb places its failed allocation inside CPython's own faulty code,
so the verdict on one needs gdb and the symbols of python and _testcapi.
Without them a quick run skips, listing the outcomes it could not judge, and
`make check` or CI fails, saying what to install. The sweeps are marked
`largo`: `-m "not largo"` leaves them out.
"""

import concurrent.futures
import gc
import importlib.util
import os
import subprocess
import sys
from contextlib import suppress
from pathlib import Path

import pytest

import escenarios
from conftest import ASAN, RAIZ, entorno_hijo
from fallos_de_memoria import (
    HABITORIO,
    TRABAJADORES,
    VITRELA,
    argv_importacion,
    asignaciones_de_la_importacion,
    barrer_llamada,
    importar_fallando,
    informar,
    juzgar,
    rareza_de_importacion,
)

COMPLETO = bool(os.environ.get("LOGICA_FIABILIDAD"))
PASO = 1 if COMPLETO else 23
BARRIDO_ENTERO = 500  # imports of at most this many allocations are swept at every one
# Block counts read 0 under PYTHONMALLOC=malloc (the sanitizer run).
CUENTA_BLOQUES = sys.getallocatedblocks() > 0
NOMBRES_ESCENARIOS = list(escenarios.ESCENARIOS)
# The allocation-failure sweeps fail allocations through _testcapi, which the
# embeddable Windows CPython lacks.
necesita_testcapi = pytest.mark.skipif(
    importlib.util.find_spec("_testcapi") is None,
    reason="the allocation-failure sweeps need _testcapi, which this interpreter lacks",
)


@pytest.fixture
def escenario_aplicado(habitorio, request):
    e = escenarios.construir(request.param, habitorio)
    if e.omitir is not None:
        pytest.skip(e.omitir)
    with escenarios.aplicado(habitorio, e):
        yield habitorio, e


def por_escenario(funcion):
    return pytest.mark.parametrize("escenario_aplicado", NOMBRES_ESCENARIOS, indirect=True)(funcion)


@por_escenario
def test_cada_escenario_recorre_el_camino_que_nombra(escenario_aplicado):
    # Guards the leak and allocation tests: each scenario returns or raises as named.
    _, e = escenario_aplicado
    if e.espera is None:
        e.llamar()
    else:
        with pytest.raises(e.espera):
            e.llamar()


# --- reference leaks ---------------------------------------------------------------------------

LLAMADAS_POR_RONDA = 1000
RONDAS_CALENTAMIENTO = 2
RONDAS_MEDIDAS = 5


def crecimiento_por_ronda(llamada):
    """Growth of sys.getallocatedblocks() over each measured round."""
    for _ in range(RONDAS_CALENTAMIENTO):
        for _ in range(LLAMADAS_POR_RONDA):
            llamada()
        gc.collect()
    # Made before the first reading, so that the measuring allocates nothing itself.
    crecimientos = [0] * RONDAS_MEDIDAS
    rondas = range(RONDAS_MEDIDAS)
    gc.collect()
    base = sys.getallocatedblocks()
    for i in rondas:
        for _ in range(LLAMADAS_POR_RONDA):
            llamada()
        gc.collect()
        ahora = sys.getallocatedblocks()
        crecimientos[i] = ahora - base
        base = ahora
    return crecimientos


@pytest.mark.skipif(not CUENTA_BLOQUES, reason="sys.getallocatedblocks() reads 0 under PYTHONMALLOC=malloc")
@por_escenario
def test_sin_fugas_de_bloques(escenario_aplicado):
    _, e = escenario_aplicado
    crecimientos = crecimiento_por_ronda(escenarios.una_vez(e))
    # Only a growth in every round is a leak; a stray allocation elsewhere is not.
    crece_siempre = all(c > 0 for c in crecimientos)
    assert not crece_siempre, f"{LLAMADAS_POR_RONDA} calls per round grew the blocks by {crecimientos}"


def es_inmortal(o):
    return sys.getrefcount(o) >= 2**32 - 1


def vigilados(h, e):
    """Objects whose reference counts a call must leave as they were."""
    objetos = [*vars(h).values(), *e.vigilar, *e.ns.values(), *e.modulos.values()]
    objetos += [getattr(f, "__wrapped__", None) for f in vars(h).values()]
    unicos = {id(o): o for o in objetos if o is not None and not es_inmortal(o)}
    return list(unicos.values())


@por_escenario
def test_cuentas_de_referencias_intactas(escenario_aplicado):
    h, e = escenario_aplicado
    llamada = escenarios.una_vez(e)
    for _ in range(50):
        llamada()
    objetos = vigilados(h, e)
    gc.collect()
    antes = [sys.getrefcount(o) for o in objetos]
    for _ in range(2000):
        llamada()
    gc.collect()
    despues = [sys.getrefcount(o) for o in objetos]
    cambios = [(repr(o)[:80], a, d) for o, a, d in zip(objetos, antes, despues, strict=True) if a != d]
    assert not cambios, f"reference counts changed over 2000 calls: {cambios}"
    if e.nuevo:
        # A new result is held by its caller alone.
        resultado = e.llamar()
        testigo = escenarios.texto("testigo")
        assert sys.getrefcount(resultado) == sys.getrefcount(testigo)


# --- allocation failures ---------------------------------------------------------------------


@pytest.mark.largo
@necesita_testcapi
@pytest.mark.parametrize("nombre", [HABITORIO, VITRELA])
# "exec-sin-listas-libres": the exec step alone, after the interpreter's free
# lists of small tuples, lists and dicts are emptied; otherwise the small
# objects the modules make come from those lists and their failure is never
# reached (a fromlist tuple of one name, the __test__ dict).
@pytest.mark.parametrize("vacias", [False, True], ids=["entera", "exec-sin-listas-libres"])
def test_importacion_con_cada_asignacion_fallida(nombre, vacias):
    total = asignaciones_de_la_importacion(nombre, vacias)
    # A short import (vitrela's) is swept whole even in a quick run: its every
    # allocation is also one of the texts both modules intern first.
    paso = 1 if total <= BARRIDO_ENTERO else PASO
    valores = sorted({*range(0, total, paso), *range(max(0, total - 3), total + 3)})
    with concurrent.futures.ThreadPoolExecutor(TRABAJADORES) as ejecutor:
        salidas = list(ejecutor.map(lambda n: importar_fallando(nombre, n, vacias), valores))
    # The sweep reached past the end of the import: its last values failed nothing in it.
    assert salidas[-1].get("datos", {}).get("consumida_despues"), salidas[-1]
    limpias = {"modulo": 0, "MemoryError": 0}
    rarezas = []
    for r in salidas:
        rareza = rareza_de_importacion(nombre, r, vacias)
        if rareza is None:
            limpias[r["datos"]["resultado"]] += 1
        else:
            rarezas.append(
                {
                    "n": r["n"],
                    "argv": argv_importacion(nombre, r["n"], vacias),
                    "resumen": f"n={r['n']}: {rareza}",
                }
            )
    assert limpias["MemoryError"] > 0, "no allocation failure reached the import"
    nuestras, sin_sitio, excusas = juzgar(rarezas)
    modo = " (exec step, free lists emptied)" if vacias else ""
    print(
        f"\n{nombre}{modo}: {total} allocations, {len(valores)} swept, clean {limpias}, "
        f"excused as the interpreter's {excusas}"
    )
    informar(nuestras, sin_sitio)


@pytest.mark.largo
@necesita_testcapi
def test_cada_llamada_con_cada_asignacion_fallida():
    with concurrent.futures.ThreadPoolExecutor(TRABAJADORES) as ejecutor:
        barridos = list(ejecutor.map(barrer_llamada, NOMBRES_ESCENARIOS))
    rarezas = [r for lista, _ in barridos for r in lista]
    nuestras, sin_sitio, excusas = juzgar(rarezas)
    asignaciones = {nombre: total for nombre, (_, total) in zip(NOMBRES_ESCENARIOS, barridos, strict=True)}
    print(f"\nallocations per call: {asignaciones}\nexcused as the interpreter's {excusas}")
    informar(nuestras, sin_sitio)


# --- the sanitizer run ------------------------------------------------------------------------


@pytest.mark.skipif(not ASAN, reason="only for the AddressSanitizer build")
def test_modulos_instrumentados_con_el_sanitizador_cargado():
    # The suite is meaningful under `make check` only if it really runs the instrumented copy.
    carpeta = Path(RAIZ) / "src" / "logica"
    for nombre in ("habitorio", "vitrela"):
        (so,) = carpeta.glob(f"{nombre}.cpython-*.so")
        assert b"__asan_init" in so.read_bytes()
    with open("/proc/self/maps", encoding="utf-8") as mapas:
        assert "libasan" in mapas.read()
    with suppress(KeyError):
        assert os.environ["PYTHONMALLOC"] == "malloc"


def test_sin_precarga_el_fallo_es_ruidoso():
    # conftest stops the suite with a message, instead of the sanitizer's silent exit 1.
    carpeta = Path(RAIZ) / "src" / "logica"
    if not any(b"libasan.so" in so.read_bytes() for so in carpeta.glob("*.so")):
        pytest.skip("the build under test is not instrumented")
    env = entorno_hijo()
    env.pop("LD_PRELOAD", None)
    r = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "--collect-only", "-p", "no:cacheprovider", __file__],
        capture_output=True,
        text=True,
        timeout=120,
        cwd=Path(__file__).parent.parent,
        env=env,
    )
    assert r.returncode != 0, r
    assert "is built with AddressSanitizer but libasan is not preloaded" in r.stdout + r.stderr, r
