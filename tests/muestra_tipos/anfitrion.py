"""Host code as the application writes it, checked with mypy --strict.

Every `assert_type` pins the type the stubs give; the file also runs, so
what it claims holds for the built modules as well.
"""

import dataclasses
import functools
from collections.abc import Callable
from datetime import date
from pathlib import Path, PurePosixPath
from typing import assert_type

from src.logica import habitorio, vitrela
from src.logica.habitorio import CARPETAS_COMPARTIDAS, PerfilesDelEquipo, perfiles_del_equipo


def es_ajena(ruta: Path | str) -> bool:
    return perfiles_del_equipo().es_de_otra_cuenta(ruta)


def describir(mapa: PerfilesDelEquipo) -> list[str]:
    lineas = [f"otro: {perfil}" for perfil in mapa.otros_perfiles]
    match mapa:
        case PerfilesDelEquipo(carpeta, propio, _) if carpeta is not None:
            lineas.append(f"perfiles en {carpeta}, propio {propio or '?'}")
        case _:
            lineas.append("sin carpeta de perfiles")
    return lineas


def cuentas() -> tuple[str | None, set[str]]:
    propia = habitorio.identificador_cuenta_actual()
    todas = habitorio.identificadores_cuentas_del_equipo() or set()
    assert_type(habitorio.sid_usuario_actual(), str | None)
    return propia, todas


def cache() -> int | None:
    info = habitorio.sid_usuario_actual.cache_info()
    assert_type(info, functools._CacheInfo)
    habitorio.perfiles_del_equipo.cache_clear()
    original = habitorio.perfiles_del_equipo.__wrapped__
    assert_type(original(), PerfilesDelEquipo)
    return info.maxsize


def version() -> str:
    fecha: date = vitrela.FECHA_LINEA_FUNCIONES
    descargas = vitrela.URL_DESCARGAS or "sin dirección de descargas"
    return f"{vitrela.VITRELA} ({fecha:%Y-%m-%d}), {vitrela.EMAIL_SOPORTE}, {descargas}"


def principal() -> None:
    mapa = perfiles_del_equipo()
    assert_type(mapa, PerfilesDelEquipo)
    assert_type(mapa.otros_perfiles, tuple[str, ...])
    assert_type(habitorio._normalizar(PurePosixPath("/Home/X/")), str)
    assert_type(habitorio._perfiles_del_registro, Callable[[], tuple[str | None, list[tuple[str, Path]]]])
    otro = dataclasses.replace(mapa, otros_perfiles=("/home/otra",))
    assert otro.es_de_otra_cuenta("/home/otra/documentos")
    assert PerfilesDelEquipo("/home", None) == PerfilesDelEquipo("/home", None, ())
    compartidas: frozenset[str] = CARPETAS_COMPARTIDAS
    print(es_ajena(Path.home()), describir(mapa), cuentas(), cache(), version(), sorted(compartidas))


if __name__ == "__main__":
    principal()
