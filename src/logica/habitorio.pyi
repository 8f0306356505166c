import functools as functools
import os as os
import sys as sys
from collections.abc import Callable
from dataclasses import dataclass as dataclass
from pathlib import Path as Path, PurePath as PurePath
from typing import Final, Protocol, TypeVar, type_check_only

_T_co = TypeVar("_T_co", covariant=True)

# What functools.lru_cache(maxsize=1) makes of a function without parameters:
# calling it with any argument is an error, as at run time.
@type_check_only
class _EnCache(Protocol[_T_co]):
    def __call__(self) -> _T_co: ...
    @property
    def __wrapped__(self) -> Callable[[], _T_co]: ...
    def cache_info(self) -> functools._CacheInfo: ...
    def cache_clear(self) -> None: ...
    def cache_parameters(self) -> functools._CacheParameters: ...

CARPETAS_COMPARTIDAS: Final[frozenset[str]]

def _normalizar(ruta: PurePath | str) -> str: ...
def _esta_en(texto: str, carpeta: str) -> bool: ...
@dataclass(frozen=True)
class PerfilesDelEquipo:
    carpeta_perfiles: str | None
    perfil_propio: str | None
    otros_perfiles: tuple[str, ...] = ()
    def es_de_otra_cuenta(self, ruta: PurePath | str) -> bool: ...

sid_usuario_actual: _EnCache[str | None]

def identificador_cuenta_actual() -> str | None: ...
def identificadores_cuentas_del_equipo() -> set[str] | None: ...
def _perfiles_del_registro() -> tuple[str | None, list[tuple[str, Path]]]: ...
def _hogares_de_otras_cuentas_unix(propio: Path) -> list[Path]: ...

perfiles_del_equipo: _EnCache[PerfilesDelEquipo]

__test__: dict[str, object]
