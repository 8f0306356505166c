"""src.logica.vitrela: the version identity constants and how the module
initialises."""

import datetime
import re

import pytest

import src.logica.vitrela as vitrela
from conftest import DUNDERS, ExecFallido, comprobar_exec_fallido, hijo, modulo_none, modulo_sin
from conftest import NOMBRES_VITRELA as NOMBRES

MODULO = "src.logica.vitrela"


def test_nombres_en_orden():
    nombres = list(vars(vitrela))
    assert set(nombres[: len(DUNDERS)]) == set(DUNDERS)
    assert nombres[len(DUNDERS) :] == NOMBRES


@pytest.mark.parametrize(
    ("nombre", "tipo", "valor"),
    [
        ("VITRELA", str, "1.2"),
        ("FECHA_LINEA_FUNCIONES", datetime.date, datetime.date(2026, 11, 25)),
        ("URL_DESCARGAS", str, ""),
        ("__test__", dict, {}),
    ],
)
def test_constantes(nombre, tipo, valor):
    constante = getattr(vitrela, nombre)
    assert type(constante) is tipo
    assert constante == valor


def test_fecha_es_date_y_no_datetime():
    fecha = vitrela.FECHA_LINEA_FUNCIONES
    assert not isinstance(fecha, datetime.datetime)
    assert (fecha.year, fecha.month, fecha.day) == (2026, 11, 25)
    assert vitrela.date is datetime.date


def test_texto_de_version_y_direcciones():
    assert vitrela.VITRELA != 1.2 and vitrela.VITRELA != (1, 2)
    assert not vitrela.URL_DESCARGAS
    assert type(vitrela.EMAIL_SOPORTE) is str
    assert re.fullmatch(r"[^@\s]+@[^@\s]+\.[^@\s]+", vitrela.EMAIL_SOPORTE)


def test_sin_doc_sin_all_y_la_estrella_trae_date():
    assert vitrela.__doc__ is None
    assert not hasattr(vitrela, "__all__")
    espacio = {}
    exec(f"from {MODULO} import *", espacio)
    espacio.pop("__builtins__")
    assert espacio == {
        "date": datetime.date,
        "VITRELA": "1.2",
        "FECHA_LINEA_FUNCIONES": datetime.date(2026, 11, 25),
        "EMAIL_SOPORTE": vitrela.EMAIL_SOPORTE,
        "URL_DESCARGAS": "",
    }


FALLOS = [
    modulo_none("datetime"),
    modulo_sin("datetime", "date", ["__builtins__"]),
    ExecFallido(
        "date_falla", ["ValueError", "sin fecha"], ["__builtins__", "date", "VITRELA"], [[[2026, 11, 25], {}]]
    ),
]


@pytest.mark.parametrize("caso", FALLOS, ids=[f.caso for f in FALLOS])
def test_exec_que_falla_y_nuevo_intento(caso):
    comprobar_exec_fallido(MODULO, caso, NOMBRES, True)


def test_date_de_un_submodulo_registrado():
    # `from datetime import date` also accepts an entry "datetime.date" in
    # sys.modules when the module itself lacks the attribute.
    v = hijo("hijo_importacion", "date_de_submodulo")
    assert v == {"date": True, "fecha": "fecha", "llamadas": [[[2026, 11, 25], {}]]}

