"""The import protocol of both modules: one initialisation per process, one
interpreter per process, what a failed initialisation leaves behind, and the
attributes the create step copies from the ModuleSpec.

Everything that imports afresh runs in a child interpreter of its own."""

import importlib.machinery
import importlib.util
import os
from pathlib import Path

import pytest

from conftest import (
    INTERPRETE_CAMBIADO,
    NOMBRES_VITRELA,
    RAIZ,
    ExecFallido,
    comprobar_exec_fallido,
    hijo,
    modulo_none,
    modulo_sin,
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
    v = hijo("hijo_importacion", "exec_sobre_otro", nombre)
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


@pytest.mark.parametrize("nombre", MODULOS)
def test_exec_no_pisa_una_entrada_de_sys_modules(nombre):
    assert hijo("hijo_importacion", "entrada_ajena", nombre) == {"sigue": True, "completo": True}


# --- a failed initialisation ---------------------------------------------------------

FALLOS = [
    *[
        ExecFallido(
            f"__import___de_{nombre}", ["ImportError", f"refused {nombre}"], NOMBRES[: NOMBRES.index(nombre)]
        )
        for nombre in ("functools", "os", "sys")
    ],
    modulo_none("dataclasses"),
    modulo_none("pathlib"),
    modulo_sin("dataclasses", "dataclass", ["__builtins__", "functools", "os", "sys"]),
    # Each name is bound as it is read: Path is in the namespace when PurePath is missing.
    ExecFallido(
        "pathlib_sin_purepath",
        ["ImportError", "cannot import name PurePath"],
        NOMBRES[: NOMBRES.index("PurePath")],
    ),
    ExecFallido(
        "dataclass_falla",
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
    ExecFallido(
        "lru_cache_falla",
        ["ValueError", "sin cache"],
        NOMBRES[: NOMBRES.index("sid_usuario_actual")],
        [[[], {"maxsize": 1}, "int"]],
    ),
]


@pytest.mark.parametrize("caso", FALLOS, ids=[f.caso for f in FALLOS])
def test_exec_que_falla_y_nuevo_intento(caso):
    comprobar_exec_fallido(HABITORIO, caso, NOMBRES, ["/home/x", True])


@pytest.mark.parametrize(
    ("nombre", "disparador", "falta", "nombres"),
    [(HABITORIO, "dataclasses", "dataclass", NOMBRES), (VITRELA, "datetime", "date", NOMBRES_VITRELA)],
)
@pytest.mark.parametrize(
    ("entrada", "queda", "suya"),
    [("libre", "ninguna", True), ("antes", "ajena", False), ("durante", "ajena", True)],
)
def test_exec_fallido_no_deja_su_entrada(nombre, disparador, falta, nombres, entrada, queda, suya):
    # Loaded under another name, the import system keeps no entry of its own
    # under the full name; the one the exec step made goes with the failure,
    # and one it did not make, or that was replaced meanwhile, stays.
    v = hijo("hijo_importacion", "exec_fallido_con_otro_nombre", nombre, disparador, entrada)
    assert v == {
        "error": ["ImportError", f"cannot import name {falta}"],
        "durante_el_exec": [suya],
        "queda": queda,
        "corto": False,
        "nuevo": True,
        "nombres": nombres,
    }


# --- one interpreter per process ---------------------------------------------------------

@pytest.mark.parametrize("nombre", MODULOS)
@pytest.mark.parametrize("orden", ["principal_primero", "otro_primero"])
def test_segundo_interprete(nombre, orden):
    v = hijo("hijo_importacion", "segundo_interprete", nombre, orden)
    rechazo = ["ImportError", INTERPRETE_CAMBIADO]
    if orden == "principal_primero":
        assert v == {"principal": None, "otro": rechazo}
    else:
        assert v == {"principal": rechazo, "otro": None}


@pytest.mark.parametrize("nombre", MODULOS)
def test_interpretes_legados_a_la_vez_solo_uno_importa(nombre):
    v = hijo("hijo_importacion", "interpretes_a_la_vez", nombre, callado=True)
    exitos = [r for r in v["resultados"] if r is None]
    rechazos = [r for r in v["resultados"] if r is not None]
    assert len(exitos) == 1, v
    assert rechazos == [["ImportError", INTERPRETE_CAMBIADO]] * (len(v["resultados"]) - 1)
    assert v["principal"] == INTERPRETE_CAMBIADO


@pytest.mark.parametrize("nombre", MODULOS)
def test_interprete_aislado_rechazado_antes_de_nuestro_codigo(nombre):
    v = hijo("hijo_importacion", "interprete_aislado", nombre, callado=True)
    assert v == {
        "aislado": ["ImportError", f"module {nombre} does not support loading in subinterpreters"],
        "principal": nombre,
    }


# --- what the import touches -------------------------------------------------------------


@pytest.mark.parametrize("nombre", MODULOS)
def test_importar_no_consulta_la_plataforma(nombre):
    v = hijo("hijo_importacion", "sin_consultas", nombre)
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
    v = hijo("hijo_importacion", "paso_de_creacion")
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
    assert v["sin_origen"] == {"__file__": None, "lecturas": 2}
    assert v["roto"] == ["ValueError", "sin padre"]
    assert v["despues"] is True and v["nombre"] == HABITORIO


@pytest.mark.parametrize(
    ("nombre", "disparador"), [(HABITORIO, "dataclasses"), ("src.logica.vitrela", "datetime")]
)
def test_creacion_anidada_durante_el_exec(nombre, disparador):
    # An import hook that runs while the exec step imports a standard module
    # and asks for the module itself gets the one being initialised back, and
    # its exec returns at once instead of starting a second initialisation.
    v = hijo("hijo_importacion", "creacion_anidada", nombre, disparador)
    assert v == {"ya_estaba": False, "mismo": [True], "completo": True}


def test_funciones_de_un_espacio_abandonado_siguen_el_suyo():
    propio = "c:/users/ana" if os.name == "nt" else "c:\\users\\ana"
    assert hijo("hijo_importacion", "espacio_abandonado") == [propio, "c:/users/ana", propio, "c:/users/ana"]


def test_tipo_de_funcion_sin_referencias_de_mas_tras_un_fallo():
    # Every function object made by a failed exec step goes with the abandoned
    # namespace, and each takes its reference to the shared function type along.
    v = hijo("hijo_importacion", "tipo_tras_fallos")
    assert v["un_tipo"] is True
    # The first count is taken with the first failure's objects gone, and so
    # is every later one: nothing accumulates.
    assert v["cuentas"] == [v["cuentas"][0]] * 3
