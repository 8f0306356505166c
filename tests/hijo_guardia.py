"""Child of the guard's tests that leave the interpreter changed for good.

    sin_vigilantes_de_funciones: every function watcher is taken before
        habitorio is first called, then pathlib's code is changed in place.
    etiquetas_agotadas: PosixPath has changed so often that CPython gives it
        no more version tags, then a pure class of pathlib is patched.

Prints, as one JSON line, what the module and what pathlib answer for a few
paths after the change."""

import ctypes
import json
import pathlib
import sys

import src.logica.habitorio as h

RUTAS = ["/Home/Ana/Docs", "a//B/./c"]
h.PurePath = pathlib.PurePosixPath


def respuestas():
    return {
        "modulo": [h._normalizar(r) for r in RUTAS],
        "pathlib": [pathlib.PurePosixPath(r).as_posix().casefold().rstrip("/") for r in RUTAS],
    }


if sys.argv[1] == "sin_vigilantes_de_funciones":
    # The C library's abs() as the callback: it runs no Python code and
    # answers each event with a number that is not negative, which CPython
    # takes as success.
    anadir = ctypes.pythonapi.PyFunction_AddWatcher
    anadir.argtypes = [ctypes.c_void_p]
    anadir.restype = ctypes.c_int
    nada = ctypes.cast(ctypes.CDLL(None).abs, ctypes.c_void_p)
    try:
        while True:
            anadir(nada)
    except RuntimeError:
        pass
    antes = respuestas()
    formato = vars(pathlib.PurePath)["_format_parsed_parts"].__func__

    def con_extra(cls, drv, root, tail):
        return drv + root + cls.parser.sep.join(tail) + "/Extra"

    formato.__code__ = con_extra.__code__
elif sys.argv[1] == "etiquetas_agotadas":
    # Each change drops the class's tag and each look-up after it takes a
    # new one; CPython hands out a bounded number per class.
    for i in range(2000):
        pathlib.PosixPath.cambio = i
        assert pathlib.PosixPath.cambio == i
    del pathlib.PosixPath.cambio
    antes = respuestas()
    pathlib.PurePosixPath.as_posix = lambda self: str(self) + "/Extra"
print(json.dumps({"antes": antes, "despues": respuestas()}))
