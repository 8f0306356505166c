"""Child of the call sweep: calls the scenario named by argv[1] with
allocation n failing, for n from argv[2] on, until the failures no longer
reach the call. It prints a JSON line per n before trying it (so a crash
names its n) and stops at the first odd outcome, which it describes.

The interpreter's free lists of small tuples, lists and dicts are emptied
before each n, so that the small objects the call makes come from the
allocator the hook fails rather than from a free list it never sees: once
whole, then topped up before each n by more than one step hands back.
"""

import _testcapi
import json
import pathlib
import sys

import src.logica.habitorio as h
from escenarios import aplicado, construir, resultado
from listas_libres import vaciar_listas_libres


def describir(r):
    if isinstance(r, BaseException):
        return ["error", type(r).__name__, str(r)]
    return ["ok", repr(r)]


def barrer(nombre, n):
    # A function, so that the names the loop binds under the hook are locals:
    # binding a new global could grow the module's dict right there.
    e = construir(nombre, h)
    llamar = e.llamar
    with aplicado(h, e):
        barrer_aplicado(e, llamar, n)


def barrer_aplicado(e, llamar, n):
    referencia = resultado(e)
    for _ in range(3):
        resultado(e)
    alternativas = [["ok", repr(x)] for x in e.alternativas if x != "respaldo"]
    if "respaldo" in e.alternativas:
        # The map a guarded failure falls back to: the own home and its parent only.
        casa = pathlib.Path.home()
        respaldo = h.PerfilesDelEquipo(h._normalizar(casa.parent), h._normalizar(casa), ())
        alternativas.append(["ok", repr(respaldo)])
    # "Exception ignored ..." reports, kept per n instead of going to stderr.
    avisos = []
    sys.unraisablehook = lambda aviso: avisos.append(f"{aviso.err_msg}: {aviso.exc_type.__name__}")
    seguidas = 0
    retenidas = []
    vaciar_listas_libres(retenidas)
    while seguidas < 3:
        print(json.dumps({"n": n}), flush=True)
        r = consumida = None
        vaciar_listas_libres(retenidas, 40)
        # Nothing that allocates runs under the hook but the call and the probe.
        _testcapi.set_nomemory(n, n + 1)
        try:
            try:
                r = llamar()
            except BaseException as error:
                r = error
            consumida = False
            try:
                for _ in range(n + 10):
                    bytearray(64)
            except MemoryError:
                consumida = True
        finally:
            _testcapi.remove_mem_hooks()
        r = describir(r)
        seguidas = seguidas + 1 if consumida else 0
        luego = resultado(e)
        limpio = r == referencia or r in alternativas or r[:2] == ["error", "MemoryError"]
        if not limpio or luego != referencia or avisos:
            rareza = f"gave {r}, then {luego}; without failures {referencia}; reported {avisos}"
            print(json.dumps({"n": n, "rareza": rareza}), flush=True)
            break
        n += 1
    else:
        print(json.dumps({"fin": n, "referencia": referencia}), flush=True)


barrer(sys.argv[1], int(sys.argv[2]))
