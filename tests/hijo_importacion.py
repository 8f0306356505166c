"""Child of the import-protocol tests: argv[1] names what it does (one of the
functions below, each of which imports what it needs itself, so that nothing
is imported before its preparations), the rest are that function's arguments.
Prints what it saw as one JSON line."""

import importlib
import importlib.util
import json
import sys

from nombres_esperados import DUNDERS


def nombres(nombre):
    """The module's names, in the order it bound them."""
    return list(vars(importlib.import_module(nombre)))


def exec_sobre_otro(nombre):
    # Two creates before any exec give two module objects; once the exec step
    # has run on the first, it refuses the second.
    spec = importlib.util.find_spec(nombre)
    a = importlib.util.module_from_spec(spec)
    b = importlib.util.module_from_spec(spec)
    distintos = a is not b
    spec.loader.exec_module(a)
    ligados = list(vars(a))
    try:
        spec.loader.exec_module(b)
        error = None
    except BaseException as e:
        error = [type(e).__name__, str(e)]
    a.__test__ = "cambiado"
    spec.loader.exec_module(a)
    return {
        "distintos": distintos,
        "error": error,
        "b_sin_nombres": [n for n in vars(b) if n not in DUNDERS],
        "a_intacto": list(vars(a)) == ligados and a.__test__ == "cambiado",
        "a_en_sys_modules": sys.modules.get(nombre) is a,
        "crear_da_a": importlib.util.module_from_spec(spec) is a,
        "importar_da_a": importlib.import_module(nombre) is a,
    }


def entrada_ajena(nombre):
    # The exec step enters the module into sys.modules only where the key is
    # free: an entry already there stays.
    spec = importlib.util.find_spec(nombre)
    import types

    marcador = types.ModuleType(nombre)
    sys.modules[nombre] = marcador
    m = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(m)
    return {"sigue": sys.modules[nombre] is marcador, "completo": "__test__" in vars(m)}


def exec_fallido_con_otro_nombre(nombre, disparador, entrada):
    # The library loaded under its short name, as a host's own loader might,
    # with `disparador` unimportable: the exec step enters the module into
    # sys.modules under its full name, and takes that entry back when it
    # fails, unless the entry was there before (`entrada` "antes") or was
    # replaced while the exec step ran ("durante").
    import types

    origen = importlib.util.find_spec(nombre).origin
    corto = nombre.rpartition(".")[2]
    ajena = types.ModuleType(nombre)
    if entrada == "antes":
        sys.modules[nombre] = ajena
    vistos = []

    def __getattr__(atributo):
        # The import statement also asks for __file__, to word its error.
        if not atributo.startswith("__"):
            vistos.append(sys.modules.get(nombre))
            if entrada == "durante":
                sys.modules[nombre] = ajena
        raise AttributeError(atributo)

    vacio = types.ModuleType(disparador)
    vacio.__getattr__ = __getattr__
    verdadero = sys.modules.get(disparador)
    sys.modules[disparador] = vacio
    spec = importlib.util.spec_from_file_location(corto, origen)
    fallido = importlib.util.module_from_spec(spec)
    try:
        spec.loader.exec_module(fallido)
        error = None
    except BaseException as e:
        error = [type(e).__name__, str(e)]
    if verdadero is None:
        del sys.modules[disparador]
    else:
        sys.modules[disparador] = verdadero
    queda = sys.modules.get(nombre, "ninguna")
    queda = {id(ajena): "ajena", id(fallido): "el_fallido"}.get(id(queda), queda)
    if queda == "ajena":
        del sys.modules[nombre]
    m = importlib.import_module(nombre)
    return {
        "error": error,
        "durante_el_exec": [v is fallido for v in vistos],
        "queda": queda,
        "corto": corto in sys.modules,
        "nuevo": m is not fallido,
        "nombres": [n for n in vars(m) if n not in DUNDERS],
    }


def _descripcion(r):
    # _interpreters reports an exception of the code it runs as a description, not by raising.
    return None if r is None else [r.type.__name__, r.msg]


def _importar_en(interprete, nombre):
    """Imports `nombre` in the subinterpreter `interprete` (whose own code
    must be given as text), and checks what that gave."""
    import _interpreters

    r = _interpreters.exec(interprete, f"import {nombre} as m\nassert m.__name__ == {nombre!r}")
    return _descripcion(r)


def segundo_interprete(nombre, orden):
    import _interpreters

    def en_otro():
        i = _interpreters.create(_interpreters.new_config("legacy"))
        try:
            return _importar_en(i, nombre)
        finally:
            _interpreters.destroy(i)

    def en_principal():
        try:
            importlib.import_module(nombre)
        except BaseException as e:
            return [type(e).__name__, str(e)]
        return None

    if orden == "principal_primero":
        principal = en_principal()
        otro = en_otro()
    else:
        otro = en_otro()
        principal = en_principal()
    return {"principal": principal, "otro": otro}


def interpretes_a_la_vez(nombre):
    # Several legacy interpreters importing at once: exactly one wins.
    import _interpreters
    import threading

    cuantos = 6
    ids = [_interpreters.create(_interpreters.new_config("legacy")) for _ in range(cuantos)]
    barrera = threading.Barrier(cuantos)
    resultados = [None] * cuantos

    def importar(i):
        barrera.wait()
        resultados[i] = _importar_en(ids[i], nombre)

    hilos = [threading.Thread(target=importar, args=(i,)) for i in range(cuantos)]
    for hilo in hilos:
        hilo.start()
    for hilo in hilos:
        hilo.join()
    for i in ids:
        _interpreters.destroy(i)
    try:
        importlib.import_module(nombre)
        principal = None
    except ImportError as e:
        principal = str(e)
    return {"resultados": resultados, "principal": principal}


def interprete_aislado(nombre):
    import _interpreters

    i = _interpreters.create()
    aislado = _importar_en(i, nombre)
    _interpreters.destroy(i)
    # Our create step never ran there, so the main interpreter is still the first.
    return {"aislado": aislado, "principal": importlib.import_module(nombre).__name__}


def sin_consultas(nombre):
    """What importing the module asks of the platform."""
    import os
    import pathlib

    propios = {"winreg", "win32api", "win32security", "pwd"}
    antes = propios & set(sys.modules)
    cargados = []
    sys.addaudithook(lambda evento, args: evento == "import" and cargados.append(args[0]))
    consultas = []

    def prohibido(que):
        def consulta(*a, **k):
            consultas.append(que)
            raise AssertionError(que)

        return consulta

    os.getuid = prohibido("getuid")
    os.path.expanduser = prohibido("expanduser")
    os.path.expandvars = prohibido("expandvars")
    pathlib.Path.home = prohibido("home")
    importlib.import_module(nombre)
    return {
        "intentados": sorted(propios & set(cargados)),
        "nuevos": sorted((propios & set(sys.modules)) - antes),
        "consultas": consultas,
    }


def paso_de_creacion():
    # The create step on its own, as the extension loader's create_module runs it.
    import _imp
    import types

    origen = importlib.util.find_spec("src.logica.habitorio").origin

    def crear(**campos):
        m = _imp.create_dynamic(types.SimpleNamespace(origin=origen, **campos))
        return {n: v for n, v in vars(m).items() if n != "__doc__"} | {"tipo": type(m).__name__}

    completo = crear(
        name="otro.sitio.habitorio", loader="cargador", parent="padre", submodule_search_locations=["x"]
    )
    sin_ruta = crear(
        name="otro.habitorio", loader="cargador", parent="padre", submodule_search_locations=None
    )
    minimo = crear(name="solo.habitorio")

    # An origin of None is copied as it is. The loader reads the origin once,
    # to find the file; the create step's own read is the second.
    class SinOrigen:
        name = "sin.habitorio"
        lecturas = 0

        @property
        def origin(self):
            SinOrigen.lecturas += 1
            return origen if SinOrigen.lecturas == 1 else None

    sin_origen = _imp.create_dynamic(SinOrigen())
    sin_origen = {"__file__": getattr(sin_origen, "__file__", "falta"), "lecturas": SinOrigen.lecturas}

    # A ModuleSpec attribute that fails otherwise than by being absent fails the create step.
    class SpecRoto:
        name = "roto.habitorio"
        origin = origen

        @property
        def parent(self):
            raise ValueError("sin padre")

    try:
        _imp.create_dynamic(SpecRoto())
        roto = None
    except BaseException as e:
        roto = [type(e).__name__, str(e)]
    import src.logica.habitorio as m

    # After an exec step has started, every create returns that module.
    despues = _imp.create_dynamic(types.SimpleNamespace(name="otro.habitorio", origin=origen))
    return {
        "completo": completo,
        "sin_ruta": sin_ruta,
        "minimo": minimo,
        "sin_origen": sin_origen,
        "roto": roto,
        "despues": despues is m,
        "nombre": m.__name__,
        "origen": origen,
    }


def creacion_anidada(nombre, disparador):
    # An import hook that runs while the exec step imports `disparador` and
    # asks for the module itself.
    import importlib.abc

    antes = disparador in sys.modules
    anidados = []

    class Gancho(importlib.abc.MetaPathFinder):
        def find_spec(self, fullname, path, target=None):
            if fullname == disparador and not anidados:
                spec = importlib.util.find_spec(nombre)
                modulo = importlib.util.module_from_spec(spec)
                spec.loader.exec_module(modulo)
                anidados.append(modulo)
            return None

    sys.meta_path.insert(0, Gancho())
    m = importlib.import_module(nombre)
    return {"ya_estaba": antes, "mismo": [a is m for a in anidados], "completo": "__test__" in vars(m)}


def tipo_tras_fallos():
    """The function type's reference count after each of three failed imports."""
    import contextlib
    import dataclasses  # noqa: F401 - imported before functools is replaced
    import functools as verdadero
    import gc
    import pathlib  # noqa: F401
    import types

    tipos = []

    def lru_cache(**k):
        def decorar(f):
            if not tipos:
                tipos.append(type(f))
            raise ValueError("sin cache")

        return decorar

    falso = types.ModuleType("functools")
    falso.lru_cache = lru_cache
    cuentas = []
    for _ in range(3):
        sys.modules["functools"] = falso
        with contextlib.suppress(ValueError):
            importlib.import_module("src.logica.habitorio")
        sys.modules["functools"] = verdadero
        gc.collect()
        cuentas.append(sys.getrefcount(tipos[0]))
    m = importlib.import_module("src.logica.habitorio")
    return {
        "un_tipo": all(t is tipos[0] for t in tipos) and type(m._normalizar) is tipos[0],
        "cuentas": cuentas,
    }


def espacio_abandonado():
    # A failed initialisation leaves its namespace to the functions bound in
    # it, which still resolve their names there: calls of the new module's
    # _normalizar and of the abandoned one's, in turn, each follow the
    # PurePath of their own namespace.
    import contextlib
    import dataclasses  # noqa: F401 - imported before functools is replaced
    import functools as verdadero
    import tokenize  # noqa: F401
    import types
    from pathlib import PureWindowsPath

    viejas = []

    def lru_cache(**k):
        def decorar(f):
            abandonado = sys.modules["src.logica.habitorio"]
            abandonado.PurePath = PureWindowsPath
            viejas.append(abandonado._normalizar)
            raise ValueError("sin cache")

        return decorar

    falso = types.ModuleType("functools")
    falso.lru_cache = lru_cache
    sys.modules["functools"] = falso
    with contextlib.suppress(ValueError):
        importlib.import_module("src.logica.habitorio")
    sys.modules["functools"] = verdadero
    m = importlib.import_module("src.logica.habitorio")
    ruta = "C:\\Users\\Ana"
    return [f(ruta) for f in (m._normalizar, viejas[0], m._normalizar, viejas[0])]


def date_de_submodulo():
    # `from datetime import date` also accepts an entry "datetime.date" in
    # sys.modules when the module itself lacks the attribute.
    import types

    llamadas = []

    def fabrica(*a, **k):
        llamadas.append([list(a), k])
        return "fecha"

    sys.modules["datetime"] = types.ModuleType("datetime")
    sys.modules["datetime.date"] = fabrica
    import src.logica.vitrela as m

    return {"date": m.date is fabrica, "fecha": m.FECHA_LINEA_FUNCIONES, "llamadas": llamadas}


print(json.dumps(globals()[sys.argv[1]](*sys.argv[2:])))
