"""What a host would write in plain Python instead of src.logica.habitorio.

The benchmark's baseline: the same profile map, other-account test, path
normalisation and POSIX account scan, written the straightforward way.
"""

import functools
import os
import sys
from dataclasses import dataclass
from pathlib import Path, PurePath

CARPETAS_COMPARTIDAS = frozenset({"public", "shared"})


def _normalizar(ruta: "PurePath | str") -> "str":
    return PurePath(ruta).as_posix().casefold().rstrip("/")


def _esta_en(texto: "str", carpeta: "str") -> "bool":
    return texto == carpeta or texto.startswith(carpeta + "/")


@dataclass(frozen=True)
class PerfilesDelEquipo:
    carpeta_perfiles: "str | None"
    perfil_propio: "str | None"
    otros_perfiles: "tuple[str, ...]" = ()

    def es_de_otra_cuenta(self, ruta: "PurePath | str") -> "bool":
        texto = _normalizar(ruta)
        if self.perfil_propio and _esta_en(texto, self.perfil_propio):
            return False
        for perfil in self.otros_perfiles:
            if _esta_en(texto, perfil):
                return True
        if not self.carpeta_perfiles or not texto.startswith(self.carpeta_perfiles + "/"):
            return False
        primer_segmento = texto[len(self.carpeta_perfiles) + 1 :].split("/", 1)[0]
        return primer_segmento not in CARPETAS_COMPARTIDAS


@functools.lru_cache(maxsize=1)
def sid_usuario_actual() -> "str | None":
    try:
        import win32api
        import win32security

        token = win32security.OpenProcessToken(win32api.GetCurrentProcess(), win32security.TOKEN_QUERY)
        sid = win32security.GetTokenInformation(token, win32security.TokenUser)[0]
        return win32security.ConvertSidToStringSid(sid)
    except Exception:
        return None


def _perfiles_del_registro() -> "tuple[str | None, list[tuple[str, Path]]]":
    import winreg

    carpeta = None
    perfiles = []
    try:
        with winreg.OpenKey(
            winreg.HKEY_LOCAL_MACHINE,
            r"SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList",
            0,
            winreg.KEY_READ | winreg.KEY_WOW64_64KEY,
        ) as clave:
            try:
                valor, _ = winreg.QueryValueEx(clave, "ProfilesDirectory")
                carpeta = os.path.expandvars(str(valor))
            except OSError:
                pass
            indice = 0
            while True:
                try:
                    sid = winreg.EnumKey(clave, indice)
                except OSError:
                    break
                indice += 1
                try:
                    with winreg.OpenKey(clave, sid) as subclave:
                        ruta, _ = winreg.QueryValueEx(subclave, "ProfileImagePath")
                except OSError:
                    continue
                perfiles.append((sid, Path(os.path.expandvars(str(ruta)))))
    except OSError:
        pass
    return carpeta, perfiles


def _hogares_de_otras_cuentas_unix(propio: "Path") -> "list[Path]":
    import pwd

    uid_minimo = 500 if sys.platform == "darwin" else 1000
    propio_normalizado = _normalizar(propio)
    hogares = []
    for entrada in pwd.getpwall():
        hogar = entrada.pw_dir or ""
        if entrada.pw_uid < uid_minimo or entrada.pw_uid == os.getuid():
            continue
        if not hogar.startswith("/") or hogar in ("/var/empty", "/dev/null", "/nonexistent"):
            continue
        if _normalizar(hogar) == propio_normalizado:
            continue
        hogares.append(Path(hogar))
    return hogares


@functools.lru_cache(maxsize=1)
def perfiles_del_equipo() -> "PerfilesDelEquipo":
    propio = Path.home()
    try:
        if sys.platform == "win32":
            carpeta_registro, perfiles = _perfiles_del_registro()
            carpeta = Path(carpeta_registro) if carpeta_registro else propio.parent
            sid = sid_usuario_actual()
            propio_normalizado = _normalizar(propio)
            otros = [
                ruta
                for sid_perfil, ruta in perfiles
                if sid_perfil != sid and _normalizar(ruta) != propio_normalizado
            ]
        else:
            carpeta = propio.parent
            otros = _hogares_de_otras_cuentas_unix(propio)
    except Exception:
        carpeta = propio.parent
        otros = []
    return PerfilesDelEquipo(
        carpeta_perfiles=_normalizar(carpeta),
        perfil_propio=_normalizar(propio),
        otros_perfiles=tuple(_normalizar(otro) for otro in otros),
    )
