"""Child of the guard's tests that leave the interpreter changed for good.

    sin_vigilantes_de_funciones: every function watcher is taken before
        habitorio is first called, then pathlib's code is changed in place.
    etiquetas_agotadas: PosixPath has changed so often that CPython gives it
        no more version tags, then a pure class of pathlib is patched.
    isinstance_de_builtins: builtins.isinstance replaced, outside what the
        fast path follows, so that pathlib refuses every str; done here
        because the test runner itself asks isinstance(x, str).

Prints, as one JSON line, what the module and what pathlib answer for a few
paths after the change."""

import ctypes
import json
import pathlib
import sys

import src.logica.habitorio as h

RUTAS = ["/Home/Ana/Docs", "a//B/./c"]
h.PurePath = pathlib.PurePosixPath


def respuesta(funcion, ruta):
    try:
        return funcion(ruta)
    except Exception as error:  # noqa: BLE001 - both must fail alike
        return [type(error).__name__, str(error)]


def respuestas():
    return {
        "modulo": [respuesta(h._normalizar, r) for r in RUTAS],
        "pathlib": [
            respuesta(lambda r: pathlib.PurePosixPath(r).as_posix().casefold().rstrip("/"), r) for r in RUTAS
        ],
    }


if sys.argv[1] == "sin_vigilantes_de_funciones":
    # Py_IsInitialized as the callback, on every platform: it runs no Python
    # code, ignores the arguments and answers 1, which CPython takes as
    # success (only a negative answer is an error).
    anadir = ctypes.pythonapi.PyFunction_AddWatcher
    anadir.argtypes = [ctypes.c_void_p]
    anadir.restype = ctypes.c_int
    nada = ctypes.cast(ctypes.pythonapi.Py_IsInitialized, ctypes.c_void_p)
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
elif sys.argv[1] == "isinstance_de_builtins":
    import builtins

    antes = respuestas()
    original = builtins.isinstance
    builtins.isinstance = lambda o, c: False if c is str else original(o, c)
    despues = respuestas()
    builtins.isinstance = original
    print(json.dumps({"antes": antes, "despues": despues}))
    sys.exit()
print(json.dumps({"antes": antes, "despues": respuestas()}))
