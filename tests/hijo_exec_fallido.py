"""Child of the failed-initialisation tests: puts the fault that the case
argv[2] names in place, imports the module argv[1] (the fault makes its exec
step fail; a stand-in calls capturar() from inside to catch the half-built
module), takes the fault away and imports again. Prints what the failure left
and how the retry went, as one JSON line."""

import builtins
import importlib
import json
import sys
import traceback
import types

from nombres_esperados import DUNDERS

NOMBRE, CASO = sys.argv[1], sys.argv[2]
capturados = []
llamadas = []


def capturar():
    capturados.append(sys.modules.get(NOMBRE))


def sin_sus_atributos(nombre, *conservados):
    """sys.modules[nombre] becomes a module that has only `conservados` of the
    real one, and looks at the namespace when asked for anything else."""
    verdadero = importlib.import_module(nombre) if conservados else None
    falso = types.ModuleType(nombre)
    for atributo in conservados:
        setattr(falso, atributo, getattr(verdadero, atributo))

    def __getattr__(atributo):
        capturar()
        raise AttributeError(atributo)

    falso.__getattr__ = __getattr__
    sys.modules[nombre] = falso
    if verdadero is None:
        return lambda: sys.modules.pop(nombre)
    return lambda: sys.modules.__setitem__(nombre, verdadero)


def ninguno(nombre):
    sys.modules[nombre] = None
    return lambda: sys.modules.pop(nombre)


def con(nombre, **atributos):
    """sys.modules[nombre] becomes a module of `atributos` alone; the real
    one, if already imported, comes back after."""
    verdadero = sys.modules.get(nombre)
    falso = types.ModuleType(nombre)
    for atributo, valor in atributos.items():
        setattr(falso, atributo, valor)
    sys.modules[nombre] = falso
    if verdadero is None:
        return lambda: sys.modules.pop(nombre)
    return lambda: sys.modules.__setitem__(nombre, verdadero)


def dataclass_que_falla(*a, **k):
    llamadas.append([list(a), k])

    def decorar(clase):
        capturar()
        llamadas.append(
            [
                clase.__name__,
                clase.__qualname__,
                clase.__module__,
                list(clase.__annotations__.items()),
                list(clase.otros_perfiles),
                clase.__bases__ == (object,),
                "es_de_otra_cuenta" in vars(clase),
            ]
        )
        raise ValueError("sin clase")

    return decorar


def lru_cache_que_falla(*a, **k):
    capturar()
    llamadas.append([list(a), k, type(k.get("maxsize")).__name__])
    raise ValueError("sin cache")


def lru_cache_falla():
    # What imports functools itself is imported before functools is replaced.
    importlib.import_module("dataclasses")
    importlib.import_module("pathlib")
    importlib.import_module("functools")
    return con("functools", lru_cache=lru_cache_que_falla)


def date_que_falla(*a, **k):
    capturar()
    llamadas.append([list(a), k])
    raise ValueError("sin fecha")


def import_que_rechaza(nombre):
    """builtins.__import__ refuses `nombre` to the module's namespace alone."""
    original = builtins.__import__

    def importar(pedido, globales=None, *resto):
        if pedido == nombre and (globales or {}).get("__name__") == NOMBRE:
            capturar()
            raise ImportError(f"refused {nombre}")
        return original(pedido, globales, *resto)

    builtins.__import__ = importar
    return lambda: setattr(builtins, "__import__", original)


# Each case puts its fault in place and returns what takes it away.
CASOS = {
    "dataclasses_none": lambda: ninguno("dataclasses"),
    "pathlib_none": lambda: ninguno("pathlib"),
    "datetime_none": lambda: ninguno("datetime"),
    "dataclasses_sin_dataclass": lambda: sin_sus_atributos("dataclasses"),
    "datetime_sin_date": lambda: sin_sus_atributos("datetime"),
    # Each name is bound as it is read: Path is in the namespace when PurePath is missing.
    "pathlib_sin_purepath": lambda: sin_sus_atributos("pathlib", "Path"),
    "dataclass_falla": lambda: con("dataclasses", dataclass=dataclass_que_falla),
    "lru_cache_falla": lru_cache_falla,
    "date_falla": lambda: con("datetime", date=date_que_falla),
    "__import___de_functools": lambda: import_que_rechaza("functools"),
    "__import___de_os": lambda: import_que_rechaza("os"),
    "__import___de_sys": lambda: import_que_rechaza("sys"),
}


def funciona(m):
    """What shows that the retried module works."""
    if NOMBRE.endswith("habitorio"):
        return [m._normalizar("/Home/X/"), m.PerfilesDelEquipo("a", None).otros_perfiles == ()]
    import datetime

    return m.date is datetime.date and datetime.date(2026, 11, 25) == m.FECHA_LINEA_FUNCIONES


deshacer = CASOS[CASO]()
traza = []
try:
    importlib.import_module(NOMBRE)
    error = None
except BaseException as e:
    error = [type(e).__name__, str(e)]
    traza = [t.name for t in traceback.extract_tb(e.__traceback__)]
fuera = NOMBRE not in sys.modules
deshacer()
m = importlib.import_module(NOMBRE)
print(
    json.dumps(
        {
            "error": error,
            "init": traza.count("init " + NOMBRE),
            "fuera": fuera,
            "ligados": [n for n in vars(capturados[0]) if n not in DUNDERS] if capturados else None,
            "nuevo": all(m is not c for c in capturados),
            "nombres": [n for n in vars(m) if n not in DUNDERS],
            "funciona": funciona(m),
            "llamadas": llamadas,
        }
    )
)
