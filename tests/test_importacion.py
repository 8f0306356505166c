"""The import protocol of both modules: one initialisation per process, one
interpreter per process, what a failed initialisation leaves behind, and the
attributes the create step copies from the ModuleSpec.

Everything that imports afresh runs in a child interpreter of its own."""

import importlib.machinery
import importlib.util
from pathlib import Path

import pytest

from conftest import (
    DUNDERS,
    INTERPRETE_CAMBIADO,
    RAIZ,
    comprobar_exec_fallido,
    fallo_modulo_none,
    fallo_modulo_sin,
    hijo,
    observar,
)
from conftest import NOMBRES_HABITORIO as NOMBRES

HABITORIO = "src.logica.habitorio"
VITRELA = "src.logica.vitrela"
MODULOS = [HABITORIO, VITRELA]




# --- one initialisation per process -----------------------------------------------

# Per module: what the child reports of the module it changed before the new import.
REIMPORTADO = {
    HABITORIO: {
        "nombres": True,
        "reemplazo": True,
        "mapa_en_cache": 1,
        "sid_en_cache": 1,
        "mismo_mapa": True,
        "mismo_sid": True,
    },
    VITRELA: {"constantes": True, "nombres": True, "version": "otra"},
}


@pytest.mark.parametrize("nombre", MODULOS)
@pytest.mark.parametrize("ruta", ["del_sys_modules", "import_module", "reload"])
def test_reimportar_da_el_mismo_modulo(nombre, ruta):
    v = hijo("hijo_reimportar", nombre, ruta)
    assert v == {
        "mismo": True,
        "en_sys_modules": True,
        "en_paquete": True,
        "referencias_ganadas": 0,
        **REIMPORTADO[nombre],
    }


@pytest.mark.parametrize("nombre", MODULOS)
def test_exec_sobre_otro_modulo(nombre):
    # Two creates before any exec give two module objects; once the exec step
    # has run on the first, it refuses the second.
    v = observar(
        """
        import importlib, importlib.util, json, sys
        NOMBRE = "NOMBRE_MODULO"
        spec = importlib.util.find_spec(NOMBRE)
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
        print(json.dumps({
            "distintos": distintos,
            "error": error,
            "b_sin_nombres": [n for n in vars(b) if n not in DUNDERS],
            "a_intacto": list(vars(a)) == ligados and a.__test__ == "cambiado",
            "a_en_sys_modules": sys.modules.get(NOMBRE) is a,
            "crear_da_a": importlib.util.module_from_spec(spec) is a,
            "importar_da_a": importlib.import_module(NOMBRE) is a,
        }))
        """.replace("DUNDERS", repr(DUNDERS)),
        NOMBRE_MODULO=nombre,
    )
    corto = nombre.rpartition(".")[2]
    assert v == {
        "distintos": True,
        "error": [
            "RuntimeError",
            f"Module '{corto}' has already been imported. Re-initialisation is not supported.",
        ],
        "b_sin_nombres": [],
        "a_intacto": True,
        "a_en_sys_modules": True,
        "crear_da_a": True,
        "importar_da_a": True,
    }


# --- a failed initialisation ---------------------------------------------------------

# Each case: code that makes the exec step fail, code that undoes it, the
# exception, the names bound when the failure struck (None where no stand-in
# can look), and the calls a stand-in received.
def fallo_de___import__(nombre):
    """A failed-initialisation case: the host's builtins.__import__ refuses
    `nombre` to the module's namespace alone."""
    preparar = f"""
        import builtins
        original = builtins.__import__
        def importar(pedido, globales=None, *resto):
            if pedido == "{nombre}" and (globales or {{}}).get("__name__") == NOMBRE:
                capturar()
                raise ImportError("refused {nombre}")
            return original(pedido, globales, *resto)
        builtins.__import__ = importar
        """
    ligados = NOMBRES[: NOMBRES.index(nombre)]
    return preparar, "builtins.__import__ = original", ["ImportError", f"refused {nombre}"], ligados, []


FALLOS = {
    **{f"__import___de_{nombre}": fallo_de___import__(nombre) for nombre in ("functools", "os", "sys")},
    "dataclasses_none": fallo_modulo_none("dataclasses"),
    "pathlib_none": fallo_modulo_none("pathlib"),
    "dataclasses_sin_dataclass": fallo_modulo_sin(
        "dataclasses", "dataclass", ["__builtins__", "functools", "os", "sys"]
    ),
    # Each name is bound as it is read: Path is in the namespace when PurePath is missing.
    "pathlib_sin_purepath": (
        """
        import pathlib
        verdadero = pathlib
        falso = types.ModuleType("pathlib")
        falso.Path = verdadero.Path
        def __getattr__(nombre):
            capturar()
            raise AttributeError(nombre)
        falso.__getattr__ = __getattr__
        sys.modules["pathlib"] = falso
        """,
        'sys.modules["pathlib"] = verdadero',
        ["ImportError", "cannot import name PurePath"],
        NOMBRES[: NOMBRES.index("PurePath")],
        [],
    ),
    "dataclass_falla": (
        """
        falso = types.ModuleType("dataclasses")
        def dataclass(*a, **k):
            llamadas.append([list(a), k])
            def decorar(clase):
                capturar()
                llamadas.append([clase.__name__, clase.__qualname__, clase.__module__,
                                 list(clase.__annotations__.items()), list(clase.otros_perfiles),
                                 clase.__bases__ == (object,), "es_de_otra_cuenta" in vars(clase)])
                raise ValueError("sin clase")
            return decorar
        falso.dataclass = dataclass
        sys.modules["dataclasses"] = falso
        """,
        'del sys.modules["dataclasses"]',
        ["ValueError", "sin clase"],
        NOMBRES[: NOMBRES.index("PerfilesDelEquipo")],
        [
            [[], {"frozen": True}],
            [
                "PerfilesDelEquipo",
                "PerfilesDelEquipo",
                HABITORIO,
                [
                    ["carpeta_perfiles", "str | None"],
                    ["perfil_propio", "str | None"],
                    ["otros_perfiles", "tuple[str, ...]"],
                ],
                [],
                True,
                True,
            ],
        ],
    ),
    "lru_cache_falla": (
        """
        import dataclasses, functools, pathlib
        verdadero = functools
        falso = types.ModuleType("functools")
        def lru_cache(*a, **k):
            capturar()
            llamadas.append([list(a), k, type(k.get("maxsize")).__name__])
            raise ValueError("sin cache")
        falso.lru_cache = lru_cache
        sys.modules["functools"] = falso
        """,
        'sys.modules["functools"] = verdadero',
        ["ValueError", "sin cache"],
        NOMBRES[: NOMBRES.index("sid_usuario_actual")],
        [[[], {"maxsize": 1}, "int"]],
    ),
}


@pytest.mark.parametrize("caso", FALLOS)
def test_exec_que_falla_y_nuevo_intento(caso):
    comprobar_exec_fallido(
        "src.logica.habitorio",
        FALLOS[caso],
        '[m._normalizar("/Home/X/"), m.PerfilesDelEquipo("a", None).otros_perfiles == ()]',
        NOMBRES,
        ["/home/x", True],
    )


# --- one interpreter per process ---------------------------------------------------------

SEGUNDO_INTERPRETE = """
    import _interpreters, importlib, json
    NOMBRE = "NOMBRE_MODULO"

    def en_otro():
        i = _interpreters.create(_interpreters.new_config("legacy"))
        try:
            # Reports an exception of the code it runs as a description, not by raising.
            r = _interpreters.exec(i, f"import {NOMBRE}")
        finally:
            _interpreters.destroy(i)
        return None if r is None else [r.type.__name__, r.msg]

    def en_principal():
        try:
            importlib.import_module(NOMBRE)
        except BaseException as e:
            return [type(e).__name__, str(e)]
        return None

    if ORDEN == "principal_primero":
        principal = en_principal()
        otro = en_otro()
    else:
        otro = en_otro()
        principal = en_principal()
    print(json.dumps({"principal": principal, "otro": otro}))
"""


def resultado_interpretes(nombre, orden):
    return observar(SEGUNDO_INTERPRETE.replace("ORDEN", repr(orden)), NOMBRE_MODULO=nombre)


@pytest.mark.parametrize("nombre", MODULOS)
@pytest.mark.parametrize("orden", ["principal_primero", "otro_primero"])
def test_segundo_interprete(nombre, orden):
    v = resultado_interpretes(nombre, orden)
    rechazo = ["ImportError", INTERPRETE_CAMBIADO]
    if orden == "principal_primero":
        assert v == {"principal": None, "otro": rechazo}
    else:
        assert v == {"principal": rechazo, "otro": None}


# Several legacy interpreters importing at once: exactly one wins.
VARIOS_INTERPRETES = r"""
import _interpreters, json, threading
nombre = NOMBRE
cuantos = 6
ids = [_interpreters.create(_interpreters.new_config("legacy")) for _ in range(cuantos)]
barrera = threading.Barrier(cuantos)
resultados = [None] * cuantos

def importar(i):
    barrera.wait()
    # exec() reports an exception of the code it runs as a description.
    r = _interpreters.exec(ids[i], f"import {nombre} as m\nassert m.__name__ == {nombre!r}")
    resultados[i] = None if r is None else [r.type.__name__, r.msg]

hilos = [threading.Thread(target=importar, args=(i,)) for i in range(cuantos)]
for hilo in hilos:
    hilo.start()
for hilo in hilos:
    hilo.join()
for i in ids:
    _interpreters.destroy(i)
try:
    __import__(nombre)
    principal = None
except ImportError as e:
    principal = str(e)
print(json.dumps({"resultados": resultados, "principal": principal}))
"""


@pytest.mark.parametrize("nombre", MODULOS)
def test_interpretes_legados_a_la_vez_solo_uno_importa(nombre):
    v = observar(VARIOS_INTERPRETES, callado=True, NOMBRE=repr(nombre))
    exitos = [r for r in v["resultados"] if r is None]
    rechazos = [r for r in v["resultados"] if r is not None]
    assert len(exitos) == 1, v
    assert rechazos == [["ImportError", INTERPRETE_CAMBIADO]] * (len(v["resultados"]) - 1)
    assert v["principal"] == INTERPRETE_CAMBIADO


AISLADO = r"""
import _interpreters, json
nombre = NOMBRE
i = _interpreters.create()
r = _interpreters.exec(i, f"import {nombre}")
_interpreters.destroy(i)
# Our create step never ran there, so the main interpreter is still the first.
m = __import__(nombre, fromlist=["x"])
print(json.dumps({"aislado": None if r is None else [r.type.__name__, r.msg], "principal": m.__name__}))
"""


@pytest.mark.parametrize("nombre", MODULOS)
def test_interprete_aislado_rechazado_antes_de_nuestro_codigo(nombre):
    v = observar(AISLADO, callado=True, NOMBRE=repr(nombre))
    assert v == {
        "aislado": ["ImportError", f"module {nombre} does not support loading in subinterpreters"],
        "principal": nombre,
    }


# --- what the import touches -------------------------------------------------------------


@pytest.mark.parametrize("nombre", MODULOS)
def test_importar_no_consulta_la_plataforma(nombre):
    v = observar(
        """
        import json, os, pathlib, sys
        PROPIOS = {"winreg", "win32api", "win32security", "pwd"}
        antes = PROPIOS & set(sys.modules)
        cargados = []
        sys.addaudithook(lambda evento, args: evento == "import" and cargados.append(args[0]))
        consultas = []
        def prohibido(nombre):
            def consulta(*a, **k):
                consultas.append(nombre)
                raise AssertionError(nombre)
            return consulta
        os.getuid = prohibido("getuid")
        os.path.expanduser = prohibido("expanduser")
        os.path.expandvars = prohibido("expandvars")
        pathlib.Path.home = prohibido("home")
        import NOMBRE_MODULO
        print(json.dumps({
            "intentados": sorted(PROPIOS & set(cargados)),
            "nuevos": sorted((PROPIOS & set(sys.modules)) - antes),
            "consultas": consultas,
        }))
        """,
        NOMBRE_MODULO=nombre,
    )
    assert v == {"intentados": [], "nuevos": [], "consultas": []}


# --- the module object -----------------------------------------------------------------------


@pytest.mark.parametrize("nombre", MODULOS)
def test_atributos_del_modulo(nombre):
    modulo = importlib.import_module(nombre)
    spec = modulo.__spec__
    assert modulo.__name__ == nombre
    assert modulo.__doc__ is None
    assert modulo.__package__ == "src.logica"
    assert not hasattr(modulo, "__path__")
    assert not hasattr(modulo, "__all__")
    assert type(modulo.__loader__) is importlib.machinery.ExtensionFileLoader
    assert modulo.__loader__.name == nombre
    assert modulo.__loader__.path == modulo.__file__
    archivo = Path(modulo.__file__)
    assert archivo.parent == RAIZ / "src" / "logica"
    assert archivo.name.startswith(nombre.rpartition(".")[2] + ".")
    assert any(archivo.name.endswith(s) for s in importlib.machinery.EXTENSION_SUFFIXES)
    assert type(spec) is importlib.machinery.ModuleSpec
    assert (spec.name, spec.parent, spec.origin) == (nombre, "src.logica", modulo.__file__)
    assert spec.loader is modulo.__loader__
    assert spec.has_location and spec.submodule_search_locations is None
    assert importlib.util.find_spec(nombre).origin == modulo.__file__


def test_paso_de_creacion_copia_el_spec():
    # The create step on its own, as the extension loader's create_module runs it.
    v = observar(
        """
        import _imp, importlib.util, json, sys, types
        origen = importlib.util.find_spec("src.logica.habitorio").origin
        def crear(**campos):
            m = _imp.create_dynamic(types.SimpleNamespace(origin=origen, **campos))
            return {n: v for n, v in vars(m).items() if n != "__doc__"} | {"tipo": type(m).__name__}
        completo = crear(name="otro.sitio.habitorio", loader="cargador", parent="padre",
                         submodule_search_locations=["x"])
        sin_ruta = crear(name="otro.habitorio", loader="cargador", parent="padre",
                         submodule_search_locations=None)
        minimo = crear(name="solo.habitorio")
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
        print(json.dumps({
            "completo": completo, "sin_ruta": sin_ruta, "minimo": minimo, "roto": roto,
            "despues": despues is m, "nombre": m.__name__, "origen": origen,
        }))
        """
    )
    origen = v["origen"]
    base = {"__spec__": None, "__file__": origen, "tipo": "module"}
    assert v["completo"] == base | {
        "__name__": "otro.sitio.habitorio",
        "__loader__": "cargador",
        "__package__": "padre",
        "__path__": ["x"],
    }
    assert v["sin_ruta"] == base | {
        "__name__": "otro.habitorio",
        "__loader__": "cargador",
        "__package__": "padre",
    }
    assert v["minimo"] == base | {"__name__": "solo.habitorio", "__loader__": None, "__package__": None}
    assert v["roto"] == ["ValueError", "sin padre"]
    assert v["despues"] is True and v["nombre"] == HABITORIO


@pytest.mark.parametrize(
    ("nombre", "disparador"), [(HABITORIO, "dataclasses"), ("src.logica.vitrela", "datetime")]
)
def test_creacion_anidada_durante_el_exec(nombre, disparador):
    # An import hook that runs while the exec step imports a standard module
    # and asks for the module itself gets the one being initialised back, and
    # its exec returns at once instead of starting a second initialisation.
    v = observar(
        """
        import importlib, importlib.abc, importlib.util, json, sys
        NOMBRE = "NOMBRE_MODULO"
        DISPARADOR = "DISPARO"
        antes = DISPARADOR in sys.modules
        anidados = []

        class Gancho(importlib.abc.MetaPathFinder):
            def find_spec(self, fullname, path, target=None):
                if fullname == DISPARADOR and not anidados:
                    spec = importlib.util.find_spec(NOMBRE)
                    modulo = importlib.util.module_from_spec(spec)
                    spec.loader.exec_module(modulo)
                    anidados.append(modulo)
                return None

        sys.meta_path.insert(0, Gancho())
        m = importlib.import_module(NOMBRE)
        print(json.dumps({
            "ya_estaba": antes,
            "mismo": [a is m for a in anidados],
            "completo": "__test__" in vars(m),
        }))
        """,
        NOMBRE_MODULO=nombre,
        DISPARO=disparador,
    )
    assert v == {"ya_estaba": False, "mismo": [True], "completo": True}


def test_tipo_de_funcion_sin_referencias_de_mas_tras_un_fallo():
    # Every function object made by a failed exec step goes with the abandoned
    # namespace, and each takes its reference to the shared function type along.
    v = observar(
        """
        import dataclasses, gc, importlib, json, pathlib, sys, types
        import functools as verdadero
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
            try:
                importlib.import_module("src.logica.habitorio")
            except ValueError:
                pass
            sys.modules["functools"] = verdadero
            gc.collect()
            cuentas.append(sys.getrefcount(tipos[0]))
        m = importlib.import_module("src.logica.habitorio")
        print(json.dumps({
            "un_tipo": all(t is tipos[0] for t in tipos) and type(m._normalizar) is tipos[0],
            "cuentas": cuentas,
        }))
        """
    )
    assert v["un_tipo"] is True
    # The first count is taken with the first failure's objects gone, and so
    # is every later one: nothing accumulates.
    assert v["cuentas"] == [v["cuentas"][0]] * 3
