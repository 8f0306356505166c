"""Child of the import sweep: imports the module named by argv[1] with
allocation argv[2] failing, then imports it again with nothing failing, and
prints the outcome of both as one JSON line.

It locates the module with find_spec first (the path finders of 3.13.0 have
allocation faults of their own), then creates and executes the module from it
as the import system does. Everything the import needs is imported before the
hook is armed, so that the failures land in the import itself.

With --listas-vacias (before n) only the exec step runs under the hook: the
module is created first, and then the interpreter's free lists of small
tuples, lists and dicts are emptied by holding that many live ones, so that
the small objects the exec step makes come from the allocator the hook fails
rather than from a free list it never sees.
"""

import _testcapi
import dataclasses  # noqa: F401
import datetime  # noqa: F401
import functools  # noqa: F401
import importlib
import importlib.util
import json
import os  # noqa: F401
import pathlib  # noqa: F401
import sys

from listas_libres import vaciar_listas_libres

nombre, n = sys.argv[1], int(sys.argv[-1])
vacias = "--listas-vacias" in sys.argv[2:-1]
spec = importlib.util.find_spec(nombre)
resultado = consumida_despues = modulo = None
if vacias:
    modulo = importlib.util.module_from_spec(spec)
    retenidas = []
    vaciar_listas_libres(retenidas)
# A negative n fails nothing: the reference run.
_testcapi.set_nomemory(n, n + 1) if n >= 0 else _testcapi.remove_mem_hooks()
try:
    try:
        if modulo is None:
            modulo = importlib.util.module_from_spec(spec)
        sys.modules[nombre] = modulo
        try:
            spec.loader.exec_module(modulo)
        except BaseException:
            sys.modules.pop(nombre, None)
            raise
        resultado = modulo
    except BaseException as e:
        resultado = e
    # Still pending after the import? Then the import made fewer than n + 1 allocations.
    consumida_despues = False
    try:
        for _ in range(n + 10):
            bytearray(64)
    except MemoryError:
        consumida_despues = True
finally:
    _testcapi.remove_mem_hooks()
despues = importlib.import_module(nombre)
if nombre.endswith("habitorio"):
    funciona = [despues._normalizar("/A//b/"), repr(despues.PerfilesDelEquipo("a", None)),
                despues._esta_en("/a/b", "/a"), sorted(despues.CARPETAS_COMPARTIDAS)]
else:
    funciona = [despues.VITRELA, str(despues.FECHA_LINEA_FUNCIONES), despues.URL_DESCARGAS]
traza = []
if isinstance(resultado, BaseException):
    import traceback
    traza = [f.name for f in traceback.extract_tb(resultado.__traceback__)]
print(json.dumps({
    "resultado": "modulo" if resultado is despues else type(resultado).__name__,
    "texto": "" if resultado is despues else str(resultado),
    "traza": traza,
    "consumida_despues": consumida_despues,
    "nombres": [k for k in vars(despues) if not k.startswith("__") or k in ("__builtins__", "__test__")],
    "funciona": funciona,
}))
