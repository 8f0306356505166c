"""What only a real Windows can answer: the profile map and the account's
SID against the registry and the process token (read here through winreg and
pywin32), and the path rules against Windows' own pathlib, which splits paths
with the system's UTF-16 rules. Skipped on every other host."""

import os
import pathlib
import random
import re
import sys
from pathlib import Path

import pytest

from rutas_dificiles import DIFICILES, SEMILLA, definicion, diferencias, texto_al_azar

pytestmark = pytest.mark.skipif(sys.platform != "win32", reason="needs a real Windows host")

LISTA_DE_PERFILES = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"
TEXTOS_AL_AZAR = 100_000

# Beyond the suite's own tricky texts: characters beyond U+FFFF and lone
# surrogates where the drive, root and UNC rules look.
ASTRALES = [
    "./\U0001f600:x",
    "./\U0001f600:",
    "\U0001f600:x",
    "\U0001f600:\\x",
    "a/\U0001f600:x",
    "\\\\?\\\U0001f600:\\x",
    "\\\\\U0001d400\\s\\x",
    "\\\\?\\UNC\\\U0001f600\\sh\\x",
    "C:x\\\U0001f600:y",
    "\U0001f600\\..\\x",
    "\ud800:x",
    "./\udc80:x",
    "C:\\\ud800\\x",
    "\\\\\udfff\\s",
    "./\ud83d\ude00:x",
    "\\\\?\\C:\\X",
    "\\\\.\\PhysicalDrive0",
    "C:relativo\\A",
    "\\sin\\unidad",
]


@pytest.fixture
def limpio(habitorio):
    habitorio.sid_usuario_actual.cache_clear()
    habitorio.perfiles_del_equipo.cache_clear()
    yield habitorio
    habitorio.sid_usuario_actual.cache_clear()
    habitorio.perfiles_del_equipo.cache_clear()


def sid_del_token():
    import win32api
    import win32security

    token = win32security.OpenProcessToken(win32api.GetCurrentProcess(), win32security.TOKEN_QUERY)
    usuario = win32security.GetTokenInformation(token, win32security.TokenUser)
    return win32security.ConvertSidToStringSid(usuario[0])


def lista_de_perfiles():
    """(ProfilesDirectory, [(sid, ProfileImagePath)]) of the registry, expanded."""
    import winreg

    acceso = winreg.KEY_READ | winreg.KEY_WOW64_64KEY
    perfiles = []
    with winreg.OpenKey(winreg.HKEY_LOCAL_MACHINE, LISTA_DE_PERFILES, 0, acceso) as clave:
        carpeta = os.path.expandvars(winreg.QueryValueEx(clave, "ProfilesDirectory")[0])
        for indice in range(winreg.QueryInfoKey(clave)[0]):
            sid = winreg.EnumKey(clave, indice)
            try:
                with winreg.OpenKey(clave, sid) as subclave:
                    ruta = winreg.QueryValueEx(subclave, "ProfileImagePath")[0]
            except OSError:
                continue
            perfiles.append((sid, os.path.expandvars(ruta)))
    return carpeta, perfiles


def test_sid_del_token_del_proceso(limpio):
    sid = limpio.sid_usuario_actual()
    assert sid == sid_del_token()
    assert re.fullmatch(r"S-1-\d+(-\d+)+", sid)
    assert limpio.identificador_cuenta_actual() == sid
    assert sid in limpio.identificadores_cuentas_del_equipo()


def en_wine():
    import winreg

    try:
        winreg.OpenKey(winreg.HKEY_LOCAL_MACHINE, "Software\\Wine").Close()
    except OSError:
        return False
    return True


# Profiles that Wine's registry lacks: a service account's and a second
# user's, both written through environment variables as Windows writes them,
# and a subkey with no folder, which is left out.
PERFILES_AJENOS = [
    ("S-1-5-18", r"%SystemRoot%\system32\config\systemprofile"),
    ("S-1-5-21-0-0-0-1001", r"%SystemDrive%\users\otra"),
    ("S-1-5-21-0-0-0-1002", None),
]


@pytest.fixture
def otras_cuentas():
    """Under Wine, where the prefix holds one account, the registry's profile
    list gains PERFILES_AJENOS for the test, and the normal forms of their
    folders come back; on Windows nothing is written and nothing comes back."""
    if not en_wine():
        yield []
        return
    import winreg

    acceso = winreg.KEY_ALL_ACCESS | winreg.KEY_WOW64_64KEY
    puestos, esperados = [], []
    try:
        for sid, ruta in PERFILES_AJENOS:
            nombre = f"{LISTA_DE_PERFILES}\\{sid}"
            try:
                winreg.OpenKey(winreg.HKEY_LOCAL_MACHINE, nombre, 0, acceso).Close()
                continue  # already there: not ours to change
            except OSError:
                pass
            with winreg.CreateKeyEx(winreg.HKEY_LOCAL_MACHINE, nombre, 0, acceso) as clave:
                puestos.append(nombre)
                if ruta is not None:
                    winreg.SetValueEx(clave, "ProfileImagePath", 0, winreg.REG_EXPAND_SZ, ruta)
                    esperados.append(os.path.expandvars(ruta).replace("\\", "/").casefold())
        yield esperados
    finally:
        for nombre in puestos:
            winreg.DeleteKeyEx(winreg.HKEY_LOCAL_MACHINE, nombre, winreg.KEY_WOW64_64KEY)


def test_perfiles_del_registro_y_del_token(limpio, otras_cuentas):
    mapa = limpio.perfiles_del_equipo()
    propio = limpio._normalizar(Path.home())
    assert mapa.perfil_propio == propio
    carpeta, perfiles = lista_de_perfiles()
    assert mapa.carpeta_perfiles == limpio._normalizar(carpeta)
    sid = sid_del_token()
    otros = tuple(
        limpio._normalizar(ruta) for s, ruta in perfiles if s != sid and limpio._normalizar(ruta) != propio
    )
    assert mapa.otros_perfiles == otros
    for ajeno in otras_cuentas:
        assert ajeno in mapa.otros_perfiles
    assert propio not in mapa.otros_perfiles
    assert not mapa.es_de_otra_cuenta(Path.home() / "Documents")
    for otro in mapa.otros_perfiles:
        assert mapa.es_de_otra_cuenta(otro + "/x")


def test_normalizar_como_el_pathlib_de_windows(habitorio):
    # The module's own PurePath, which on Windows follows nt's path splitting.
    assert habitorio.PurePath is pathlib.PurePath
    rng = random.Random(f"{SEMILLA}-real")
    rutas = [*DIFICILES["windows"], *ASTRALES, *(texto_al_azar(rng) for _ in range(TEXTOS_AL_AZAR))]
    malas = diferencias(habitorio, pathlib.PurePath, rutas)
    assert malas[:20] == [], f"{len(malas)} of {len(rutas)} texts differ"


def test_esta_en_como_el_pathlib_de_windows(habitorio):
    # Each text against its pathlib parents, its own normal form and a text
    # picked at random: _esta_en on the module's normal forms answers as the
    # same test on pathlib's.
    rng = random.Random(f"{SEMILLA}-real-esta-en")
    rutas = [*DIFICILES["windows"], *ASTRALES, *(texto_al_azar(rng) for _ in range(TEXTOS_AL_AZAR // 10))]
    malas = []
    for ruta in rutas:
        try:
            camino = pathlib.PurePath(ruta)
        except (TypeError, ValueError):
            continue
        suyo = definicion(pathlib.PurePath, camino)
        for carpeta in [*map(str, camino.parents), ruta, rng.choice(rutas)]:
            try:
                suya = definicion(pathlib.PurePath, carpeta)
            except (TypeError, ValueError):
                continue
            esperado = suyo == suya or suyo.startswith(suya + "/")
            if habitorio._esta_en(habitorio._normalizar(ruta), habitorio._normalizar(carpeta)) != esperado:
                malas.append((ruta, carpeta, esperado))
    assert malas[:20] == [], f"{len(malas)} pairs differ"
