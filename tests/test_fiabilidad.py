"""Reliability of src.logica.habitorio and src.logica.vitrela: no reference
leaks on any path of any function, clean MemoryError (never a crash or a
SystemError) when an allocation fails during the import or during a call, and
exactly one interpreter per process when several import at once.

The allocation-failure sweeps fail one allocation at a time with
_testcapi.set_nomemory(n, n + 1). By default the import sweep takes every
PASO-th n; LOGICA_FIABILIDAD=1 (`make check`) sweeps every n. The sweeps over
one call of each scenario are short and always take every n. Some failures
land inside the interpreter's own code, where CPython 3.13.0 mishandles a
failed allocation itself (see DEFECTOS_DEL_INTERPRETE); such an n is excused
only when gdb shows that the failed allocation was made inside one of those
routines, so the verdict on an odd outcome needs gdb and the symbols of python
and _testcapi (without them the test skips, listing the outcomes it could not
judge).
"""

import atexit
import concurrent.futures
import gc
import importlib.util
import json
import linecache
import os
import re
import shutil
import subprocess
import sys
import tempfile
from contextlib import suppress
from pathlib import Path

import pytest

from conftest import ASAN, INTERPRETE_CAMBIADO, RAIZ, entorno_hijo

HABITORIO = "src.logica.habitorio"
VITRELA = "src.logica.vitrela"
COMPLETO = bool(os.environ.get("LOGICA_FIABILIDAD"))
PASO = 1 if COMPLETO else 23
TRABAJADORES = max(2, os.cpu_count() or 2)
# The allocation-failure sweeps fail allocations through _testcapi, which the
# embeddable Windows CPython lacks.
necesita_testcapi = pytest.mark.skipif(
    importlib.util.find_spec("_testcapi") is None,
    reason="the allocation-failure sweeps need _testcapi, which this interpreter lacks",
)
# Block counts read 0 under PYTHONMALLOC=malloc (the sanitizer run).
CUENTA_BLOQUES = sys.getallocatedblocks() > 0

# --- the scenarios: one call of one function on one path ---------------------------------
#
# Kept as source so that the child processes of the sweeps run exactly the same
# calls. `construir(nombre, h)` gives a dict: `llamar` (makes the call), `espera`
# (the exception type the call must raise, or None), `ns` (names replaced in the
# module namespace) and `borrar` (names removed from it), `modulos` (entries
# replaced in sys.modules; None makes the import fail), `vigilar` (objects whose
# reference counts must not change), `nuevo` (the result is a new object) and
# `alternativas` (results a guarded body may give instead when memory runs out).

FUENTE_ESCENARIOS = r'''
import os, pathlib, sys, types
from contextlib import contextmanager

try:
    import _testcapi
except ImportError:
    _testcapi = None


def texto(*partes):
    # Made at run time (a join of one part would hand back that part), so it
    # is a mortal object whose count means something.
    return "".join((*partes, ""))


def entero(valor):
    return int(texto(str(valor)))


class Interrupcion(BaseException):
    pass


class Entrada:
    def __init__(self, uid, hogar):
        self.pw_uid = uid
        self.pw_dir = hogar


# Each fake raises a new exception on every call (`error` is its class): raising
# one stored instance again would keep growing that instance's traceback.
class Pwd:
    def __init__(self, entradas, error=None):
        self.entradas = entradas
        self.error = error

    def getpwall(self):
        if self.error is not None:
            raise self.error("getpwall")
        return list(self.entradas)


class Clave:
    def __init__(self, valores, hijas=()):
        self.valores = valores
        self.hijas = dict(hijas)
        self.orden = list(self.hijas)

    def __enter__(self):
        return self

    def __exit__(self, tipo, valor, traza):
        return False


class Registro:
    HKEY_LOCAL_MACHINE = entero(2147483650)
    KEY_READ = entero(131097)
    KEY_WOW64_64KEY = entero(256)

    def __init__(self, raiz, abre=True):
        self.raiz = raiz
        self.abre = abre

    def OpenKey(self, clave, ruta, reservado=0, acceso=131097):
        if isinstance(clave, Clave):
            try:
                return clave.hijas[ruta]
            except KeyError:
                raise OSError(2, "no such key") from None
        if not self.abre:
            raise OSError(5, "access denied")
        return self.raiz

    def QueryValueEx(self, clave, nombre):
        try:
            return clave.valores[nombre]
        except KeyError:
            raise OSError(2, "no such value") from None

    def EnumKey(self, clave, indice):
        if indice >= len(clave.orden):
            raise OSError(259, "no more data")
        return clave.orden[indice]


class Token:
    pass


class Seguridad:
    def __init__(self, error=None):
        self.TOKEN_QUERY = entero(8)
        self.TokenUser = entero(1)
        self.error = error
        self.sid = texto("S-1-5-21-", "1004")

    def OpenProcessToken(self, proceso, acceso):
        if self.error is not None:
            raise self.error("OpenProcessToken")
        return Token()

    def GetTokenInformation(self, token, clase):
        return (self, entero(0))

    def ConvertSidToStringSid(self, sid):
        return sid.sid


class Api:
    def __init__(self):
        self.proceso = texto("proceso")

    def GetCurrentProcess(self):
        return self.proceso


class SinHogar:
    @staticmethod
    def home():
        raise RuntimeError("no home")


WIN = types.SimpleNamespace(platform=texto("win32"))
MAC = types.SimpleNamespace(platform=texto("darwin"))
LINUX = types.SimpleNamespace(platform=texto("linux"))
SID = texto("S-1-5-21-", "1004")


def cuentas_pwd():
    return Pwd([Entrada(entero(u), texto(h)) for u, h in [
        (0, "/root"), (999, "/var/lib/servicio"), (1000, "/home/Ana/"), (1001, "/home/bob"),
        (1002, ""), (1003, "relativo"), (1004, "/nonexistent"), (60000, "/srv/carla"),
        (1001, "/home/bob"), (500, "/Users/dana"),
    ]])


def registro(valor_carpeta=True, forma_mala=False):
    valores = {"ProfilesDirectory": (texto("%SystemDrive%\\Users"), entero(2))} if valor_carpeta else {}
    hijas = [
        (texto("S-1-5-18"),
         Clave({"ProfileImagePath": (texto("C:\\Windows\\system32\\config\\systemprofile"), 2)})),
        (texto("S-1-5-21-", "1004"), Clave({"ProfileImagePath": (texto("C:\\Users\\Ana"), 2)})),
        (texto("S-1-5-21-", "1005"), Clave({})),
        # A number, which the body turns into text; or a value that does not unpack in two.
        (texto("S-1-5-21-", "1006"),
         Clave({"ProfileImagePath": (1, 2, 3) if forma_mala else (entero(1234567), 2)})),
    ]
    return Clave(valores, hijas)


def lista_del_registro(error=None):
    pares = [(texto("S-1-5-18"), pathlib.PureWindowsPath(texto("C:\\Windows\\System32"))),
             (SID, pathlib.Path(texto("/home/ana"))),
             (texto("S-1-5-21-", "1005"), pathlib.Path(texto("/home/bob")))]
    carpeta = texto("/home")

    def leer():
        if error is not None:
            raise error("registry")
        return (carpeta, pares)
    return leer, [carpeta, pares, *[x for par in pares for x in par]]


ESCENARIOS = {}


def escenario(nombre, espera=None):
    def registrar(constructor):
        ESCENARIOS[nombre] = (constructor, espera)
        return constructor
    return registrar


# What a body that swallows every Exception answers when memory runs out inside
# its guarded block (MemoryError is an Exception).
ALTERNATIVAS = {
    "sid_usuario_actual": [None],
    "identificadores_cuentas_del_equipo": [None],
    "perfiles_del_equipo": ["respaldo"],
}


def construir(nombre, h):
    constructor, espera = ESCENARIOS[nombre]
    # Only a call that reaches the guarded block: not an argument error, and not
    # an exception raised before the block.
    guardada = espera is None or not issubclass(espera, Exception)
    alternativas = ALTERNATIVAS.get(nombre.split("/")[0], []) if guardada else []
    e = {"ns": {}, "modulos": {}, "vigilar": [], "alternativas": alternativas}
    e.update(constructor(h))
    if e["ns"].get("sys") in (LINUX, MAC) and not hasattr(os, "getuid") and "os" not in e["ns"]:
        e["ns"]["os"] = OS_POSIX
    e["espera"] = espera
    e["nombre"] = nombre
    return e


# What scenarios that pretend to be POSIX see as `os` on a host that is not.
OS_POSIX = types.SimpleNamespace(getuid=lambda: 1000, path=os.path)


def vector(f, args, claves):
    # A call with `claves` as the keyword names, as the interpreter makes it.
    return _testcapi.pyobject_vectorcall(f, args, claves)


# _normalizar

@escenario("_normalizar/texto")
def _(h):
    ruta = texto("/Home//Ana/./", "Docs/")
    return {"nuevo": True, "llamar": lambda: h._normalizar(ruta), "vigilar": [ruta]}


@escenario("_normalizar/clave")
def _(h):
    ruta = texto("docs/")
    return {"nuevo": True, "llamar": lambda: h._normalizar(ruta=ruta), "vigilar": [ruta]}


@escenario("_normalizar/purepath")
def _(h):
    ruta = pathlib.PurePosixPath(texto("/home/Ana/"))
    return {"nuevo": True, "llamar": lambda: h._normalizar(ruta), "vigilar": [ruta]}


@escenario("_normalizar/windows")
def _(h):
    ruta = texto("C:\\Users\\Ana\\")
    return {"nuevo": True, "llamar": lambda: h._normalizar(ruta), "ns": {"PurePath": pathlib.PureWindowsPath},
            "vigilar": [ruta]}


@escenario("_normalizar/bytes", TypeError)
def _(h):
    ruta = b"/home/" + texto("ana").encode()
    return {"llamar": lambda: h._normalizar(ruta), "vigilar": [ruta]}


@escenario("_normalizar/purepath-que-falla", ValueError)
def _(h):
    def falla(ruta):
        raise ValueError(ruta)
    ruta = texto("/x")
    return {"llamar": lambda: h._normalizar(ruta), "ns": {"PurePath": falla}, "vigilar": [ruta]}


@escenario("_normalizar/sin-argumentos", TypeError)
def _(h):
    return {"llamar": lambda: h._normalizar()}


@escenario("_normalizar/dos-argumentos", TypeError)
def _(h):
    a = texto("a")
    return {"llamar": lambda: h._normalizar(a, a), "vigilar": [a]}


@escenario("_normalizar/clave-desconocida", TypeError)
def _(h):
    a = texto("a")
    return {"llamar": lambda: h._normalizar(camino=a), "vigilar": [a]}


@escenario("_normalizar/valor-repetido", TypeError)
def _(h):
    a = texto("a")
    return {"llamar": lambda: h._normalizar(a, ruta=a), "vigilar": [a]}


@escenario("_normalizar/clave-no-texto", TypeError)
def _(h):
    if _testcapi is None:
        return {"omitir": "the call with keyword names goes through _testcapi, which this interpreter lacks"}
    a = texto("a")
    claves = (entero(1),)
    return {"llamar": lambda: vector(h._normalizar, (a, a), claves), "vigilar": [a, claves]}


# _esta_en

@escenario("_esta_en/dentro")
def _(h):
    t, c = texto("/home/bob/x"), texto("/home/bob")
    return {"llamar": lambda: h._esta_en(t, c), "vigilar": [t, c]}


@escenario("_esta_en/fuera-por-clave")
def _(h):
    t, c = texto("/home/bobby"), texto("/home/bob")
    return {"llamar": lambda: h._esta_en(carpeta=c, texto=t), "vigilar": [t, c]}


@escenario("_esta_en/subclase")
def _(h):
    class Texto(str):
        pass
    t, c = Texto(texto("/home/bob/x")), Texto(texto("/home/bob"))
    return {"llamar": lambda: h._esta_en(t, c), "vigilar": [t, c, Texto]}


@escenario("_esta_en/carpeta-none", TypeError)
def _(h):
    t = texto("/x")
    return {"llamar": lambda: h._esta_en(t, None), "vigilar": [t]}


@escenario("_esta_en/texto-entero", AttributeError)
def _(h):
    t, c = entero(70000), texto("/x")
    return {"llamar": lambda: h._esta_en(t, c), "vigilar": [t, c]}


@escenario("_esta_en/falta-uno", TypeError)
def _(h):
    t = texto("/x")
    return {"llamar": lambda: h._esta_en(t), "vigilar": [t]}


@escenario("_esta_en/falta-la-primera", TypeError)
def _(h):
    t = texto("/x")
    return {"llamar": lambda: h._esta_en(carpeta=t), "vigilar": [t]}


@escenario("_esta_en/tres", TypeError)
def _(h):
    t = texto("/x")
    return {"llamar": lambda: h._esta_en(t, t, t), "vigilar": [t]}


@escenario("_esta_en/clave-sobrante", TypeError)
def _(h):
    t = texto("/x")
    return {"llamar": lambda: h._esta_en(t, t, otra=t), "vigilar": [t]}


# PerfilesDelEquipo.es_de_otra_cuenta

def mapa_posix(h, otros=None):
    otros = (texto("/home/bob"), texto("/srv/carla")) if otros is None else otros
    return h.PerfilesDelEquipo(texto("/home"), texto("/home/ana"), otros)


def escenario_mapa(nombre, ruta, espera=None, otros=None):
    @escenario("es_de_otra_cuenta/" + nombre, espera)
    def _(h):
        mapa = mapa_posix(h, otros)
        r = texto(ruta) if isinstance(ruta, str) else ruta
        campos = [mapa.carpeta_perfiles, mapa.perfil_propio, mapa.otros_perfiles]
        if isinstance(mapa.otros_perfiles, tuple):
            campos += mapa.otros_perfiles
        return {"llamar": lambda: mapa.es_de_otra_cuenta(r), "vigilar": [mapa, r, *campos]}


escenario_mapa("propio", "/home/Ana/x")
escenario_mapa("otro", "/srv/carla/x")
escenario_mapa("compartida", "/home/Shared/x")
escenario_mapa("carpeta", "/home/lost+found")
escenario_mapa("fuera", "/tmp/x")
escenario_mapa("purepath", pathlib.PurePosixPath("/home/bob/docs"))
escenario_mapa("ruta-bytes", b"/home", TypeError)
escenario_mapa("otro-none", "/tmp/x", TypeError, otros=(None,))
escenario_mapa("otros-no-iterable", "/tmp/x", TypeError, otros=entero(5000))


@escenario("es_de_otra_cuenta/sin-ruta", TypeError)
def _(h):
    mapa = mapa_posix(h)
    return {"llamar": lambda: mapa.es_de_otra_cuenta(), "vigilar": [mapa]}


@escenario("es_de_otra_cuenta/sin-instancia", TypeError)
def _(h):
    ruta = texto("/x")
    return {"llamar": lambda: h.PerfilesDelEquipo.es_de_otra_cuenta(ruta), "vigilar": [ruta]}


# sid_usuario_actual (called through __wrapped__ or with the cache emptied, so the body runs)

def windows_sid(error=None):
    return {"win32api": Api(), "win32security": Seguridad(error)}


@escenario("sid_usuario_actual/posix")
def _(h):
    return {"llamar": lambda: h.sid_usuario_actual.__wrapped__(), "ns": {"sys": LINUX}}


@escenario("sid_usuario_actual/windows")
def _(h):
    modulos = windows_sid()
    return {"llamar": lambda: h.sid_usuario_actual.__wrapped__(), "ns": {"sys": WIN}, "modulos": modulos,
            "vigilar": [modulos["win32security"].sid]}


@escenario("sid_usuario_actual/windows-cache")
def _(h):
    f = h.sid_usuario_actual

    def llamar():
        f.cache_clear()
        return f()
    return {"llamar": llamar, "ns": {"sys": WIN}, "modulos": windows_sid()}


@escenario("sid_usuario_actual/sin-win32api")
def _(h):
    return {"llamar": lambda: h.sid_usuario_actual.__wrapped__(), "ns": {"sys": WIN},
            "modulos": {"win32api": None, "win32security": None}}


@escenario("sid_usuario_actual/token-que-falla")
def _(h):
    return {"llamar": lambda: h.sid_usuario_actual.__wrapped__(), "ns": {"sys": WIN},
            "modulos": windows_sid(RuntimeError)}


@escenario("sid_usuario_actual/interrupcion", Interrupcion)
def _(h):
    return {"llamar": lambda: h.sid_usuario_actual.__wrapped__(), "ns": {"sys": WIN},
            "modulos": windows_sid(Interrupcion)}


@escenario("sid_usuario_actual/un-argumento", TypeError)
def _(h):
    a = texto("a")
    return {"llamar": lambda: h.sid_usuario_actual(a), "vigilar": [a]}


@escenario("sid_usuario_actual/una-clave", TypeError)
def _(h):
    a = texto("a")
    return {"llamar": lambda: h.sid_usuario_actual.__wrapped__(x=a), "vigilar": [a]}


# identificador_cuenta_actual

@escenario("identificador_cuenta_actual/posix")
def _(h):
    return {"nuevo": True, "llamar": lambda: h.identificador_cuenta_actual(), "ns": {"sys": LINUX}}


@escenario("identificador_cuenta_actual/windows")
def _(h):
    sid = lambda: SID  # noqa: E731
    return {"llamar": lambda: h.identificador_cuenta_actual(), "ns": {"sys": WIN, "sid_usuario_actual": sid}}


@escenario("identificador_cuenta_actual/windows-cache")
def _(h):
    f = h.identificador_cuenta_actual
    cache = h.sid_usuario_actual

    def llamar():
        cache.cache_clear()
        return f()
    return {"llamar": llamar, "ns": {"sys": WIN}, "modulos": windows_sid(), "alternativas": [None]}


@escenario("identificador_cuenta_actual/getuid-que-falla", OSError)
def _(h):
    def getuid():
        raise OSError("no uid")
    falso_os = types.SimpleNamespace(getuid=getuid)
    return {"llamar": lambda: h.identificador_cuenta_actual(), "ns": {"sys": LINUX, "os": falso_os}}


@escenario("identificador_cuenta_actual/sin-sys", NameError)
def _(h):
    return {"llamar": lambda: h.identificador_cuenta_actual(), "borrar": ["sys"]}


@escenario("identificador_cuenta_actual/un-argumento", TypeError)
def _(h):
    return {"llamar": lambda: h.identificador_cuenta_actual(None)}


# identificadores_cuentas_del_equipo

@escenario("identificadores_cuentas_del_equipo/posix")
def _(h):
    pwd = cuentas_pwd()
    return {"nuevo": True, "llamar": lambda: h.identificadores_cuentas_del_equipo(), "ns": {"sys": LINUX},
            "modulos": {"pwd": pwd}, "vigilar": [e.pw_uid for e in pwd.entradas]}


@escenario("identificadores_cuentas_del_equipo/darwin")
def _(h):
    return {"nuevo": True, "llamar": lambda: h.identificadores_cuentas_del_equipo(), "ns": {"sys": MAC},
            "modulos": {"pwd": cuentas_pwd()}}


@escenario("identificadores_cuentas_del_equipo/nadie")
def _(h):
    pwd = Pwd([Entrada(entero(5), texto("/x"))])
    return {"llamar": lambda: h.identificadores_cuentas_del_equipo(), "ns": {"sys": LINUX},
            "modulos": {"pwd": pwd}}


@escenario("identificadores_cuentas_del_equipo/sin-pwd")
def _(h):
    return {"llamar": lambda: h.identificadores_cuentas_del_equipo(), "ns": {"sys": LINUX},
            "modulos": {"pwd": None}}


@escenario("identificadores_cuentas_del_equipo/interrupcion", Interrupcion)
def _(h):
    return {"llamar": lambda: h.identificadores_cuentas_del_equipo(), "ns": {"sys": LINUX},
            "modulos": {"pwd": Pwd([], Interrupcion)}}


@escenario("identificadores_cuentas_del_equipo/windows")
def _(h):
    leer, vigilar = lista_del_registro()
    return {"nuevo": True, "llamar": lambda: h.identificadores_cuentas_del_equipo(),
            "ns": {"sys": WIN, "_perfiles_del_registro": leer}, "vigilar": vigilar}


@escenario("identificadores_cuentas_del_equipo/windows-forma-mala")
def _(h):
    malo = lambda: (texto("c"), [(SID,)])  # noqa: E731
    return {"llamar": lambda: h.identificadores_cuentas_del_equipo(),
            "ns": {"sys": WIN, "_perfiles_del_registro": malo}}


@escenario("identificadores_cuentas_del_equipo/windows-no-par")
def _(h):
    malo = lambda: entero(3)  # noqa: E731
    return {"llamar": lambda: h.identificadores_cuentas_del_equipo(),
            "ns": {"sys": WIN, "_perfiles_del_registro": malo}}


@escenario("identificadores_cuentas_del_equipo/una-clave", TypeError)
def _(h):
    return {"llamar": lambda: h.identificadores_cuentas_del_equipo(a=1)}


# _perfiles_del_registro

@escenario("_perfiles_del_registro/sin-winreg", ImportError)
def _(h):
    return {"llamar": lambda: h._perfiles_del_registro(), "modulos": {"winreg": None}}


@escenario("_perfiles_del_registro/lista")
def _(h):
    winreg = Registro(registro())
    return {"nuevo": True, "llamar": lambda: h._perfiles_del_registro(), "modulos": {"winreg": winreg},
            "vigilar": [winreg.raiz, *winreg.raiz.hijas.values(), *winreg.raiz.orden]}


@escenario("_perfiles_del_registro/sin-carpeta")
def _(h):
    return {"nuevo": True, "llamar": lambda: h._perfiles_del_registro(),
            "modulos": {"winreg": Registro(registro(False))}}


@escenario("_perfiles_del_registro/clave-cerrada")
def _(h):
    return {"nuevo": True, "llamar": lambda: h._perfiles_del_registro(),
            "modulos": {"winreg": Registro(registro(), False)}}


@escenario("_perfiles_del_registro/forma-mala", ValueError)
def _(h):
    return {"llamar": lambda: h._perfiles_del_registro(),
            "modulos": {"winreg": Registro(registro(forma_mala=True))}}


@escenario("_perfiles_del_registro/un-argumento", TypeError)
def _(h):
    return {"llamar": lambda: h._perfiles_del_registro(0)}


# _hogares_de_otras_cuentas_unix

@escenario("_hogares_de_otras_cuentas_unix/texto")
def _(h):
    pwd = cuentas_pwd()
    propio = texto("/home/ana")
    return {"nuevo": True, "llamar": lambda: h._hogares_de_otras_cuentas_unix(propio), "ns": {"sys": LINUX},
            "modulos": {"pwd": pwd}, "vigilar": [propio, *pwd.entradas, *[e.pw_dir for e in pwd.entradas]]}


@escenario("_hogares_de_otras_cuentas_unix/path-por-clave")
def _(h):
    propio = pathlib.Path(texto("/Users/dana"))
    return {"nuevo": True, "llamar": lambda: h._hogares_de_otras_cuentas_unix(propio=propio),
            "ns": {"sys": MAC}, "modulos": {"pwd": cuentas_pwd()}, "vigilar": [propio]}


@escenario("_hogares_de_otras_cuentas_unix/getpwall-que-falla", KeyError)
def _(h):
    propio = texto("/home/ana")
    return {"llamar": lambda: h._hogares_de_otras_cuentas_unix(propio), "ns": {"sys": LINUX},
            "modulos": {"pwd": Pwd([], KeyError)}, "vigilar": [propio]}


@escenario("_hogares_de_otras_cuentas_unix/sin-pwd", ImportError)
def _(h):
    propio = texto("/home/ana")
    return {"llamar": lambda: h._hogares_de_otras_cuentas_unix(propio), "modulos": {"pwd": None},
            "vigilar": [propio]}


@escenario("_hogares_de_otras_cuentas_unix/propio-none", TypeError)
def _(h):
    return {"llamar": lambda: h._hogares_de_otras_cuentas_unix(None), "ns": {"sys": LINUX},
            "modulos": {"pwd": cuentas_pwd()}}


@escenario("_hogares_de_otras_cuentas_unix/sin-argumentos", TypeError)
def _(h):
    return {"llamar": lambda: h._hogares_de_otras_cuentas_unix()}


# perfiles_del_equipo (through __wrapped__, and through the wrapper with its cache emptied)

@escenario("perfiles_del_equipo/posix")
def _(h):
    return {"nuevo": True, "llamar": lambda: h.perfiles_del_equipo.__wrapped__(), "ns": {"sys": LINUX},
            "modulos": {"pwd": cuentas_pwd()}}


@escenario("perfiles_del_equipo/posix-cache")
def _(h):
    f = h.perfiles_del_equipo

    def llamar():
        f.cache_clear()
        return f()
    return {"llamar": llamar, "ns": {"sys": LINUX}, "modulos": {"pwd": cuentas_pwd()}}


@escenario("perfiles_del_equipo/windows")
def _(h):
    leer, vigilar = lista_del_registro()
    sid = lambda: SID  # noqa: E731
    return {"nuevo": True, "llamar": lambda: h.perfiles_del_equipo.__wrapped__(),
            "ns": {"sys": WIN, "_perfiles_del_registro": leer, "sid_usuario_actual": sid}, "vigilar": vigilar}


@escenario("perfiles_del_equipo/windows-registro-que-falla")
def _(h):
    leer, _ = lista_del_registro(RuntimeError)
    return {"nuevo": True, "llamar": lambda: h.perfiles_del_equipo.__wrapped__(),
            "ns": {"sys": WIN, "_perfiles_del_registro": leer}}


@escenario("perfiles_del_equipo/sin-hogar", RuntimeError)
def _(h):
    return {"llamar": lambda: h.perfiles_del_equipo.__wrapped__(), "ns": {"Path": SinHogar}}


@escenario("perfiles_del_equipo/interrupcion", Interrupcion)
def _(h):
    return {"llamar": lambda: h.perfiles_del_equipo.__wrapped__(), "ns": {"sys": LINUX},
            "modulos": {"pwd": Pwd([], Interrupcion)}}


@escenario("perfiles_del_equipo/un-argumento", TypeError)
def _(h):
    return {"llamar": lambda: h.perfiles_del_equipo(1)}


_AUSENTE = object()


@contextmanager
def aplicado(h, e):
    """Installs the scenario's replacements, and takes them back afterwards."""
    ns = vars(h)
    antes_ns = {k: ns.get(k, _AUSENTE) for k in [*e["ns"], *e.get("borrar", ())]}
    antes_mod = {k: sys.modules.get(k, _AUSENTE) for k in e["modulos"]}
    try:
        ns.update(e["ns"])
        for k in e.get("borrar", ()):
            ns.pop(k, None)
        sys.modules.update(e["modulos"])
        yield e
    finally:
        for origen, antes in ((ns, antes_ns), (sys.modules, antes_mod)):
            for k, v in antes.items():
                if v is _AUSENTE:
                    origen.pop(k, None)
                else:
                    origen[k] = v
        h.sid_usuario_actual.cache_clear()
        h.perfiles_del_equipo.cache_clear()


def una_vez(e):
    """The call, with the exception it is meant to raise caught."""
    llamar, espera = e["llamar"], e["espera"]
    if espera is None:
        return llamar

    def llamada():
        try:
            llamar()
        except espera:
            pass
    return llamada


def resultado(e):
    """What the call gives: ["ok", repr] or ["error", type name, text]."""
    try:
        r = e["llamar"]()
    except BaseException as error:
        return ["error", type(error).__name__, str(error)]
    return ["ok", repr(r)]
'''

E = {}
# Registered with linecache so that tracebacks through the scenarios show their lines.
linecache.cache["<escenarios>"] = (
    len(FUENTE_ESCENARIOS),
    None,
    FUENTE_ESCENARIOS.splitlines(True),
    "<escenarios>",
)
exec(compile(FUENTE_ESCENARIOS, "<escenarios>", "exec"), E)
NOMBRES_ESCENARIOS = list(E["ESCENARIOS"])


@pytest.fixture
def escenario_aplicado(habitorio, request):
    e = E["construir"](request.param, habitorio)
    if "omitir" in e:
        pytest.skip(e["omitir"])
    with E["aplicado"](habitorio, e):
        yield habitorio, e


def por_escenario(funcion):
    return pytest.mark.parametrize("escenario_aplicado", NOMBRES_ESCENARIOS, indirect=True)(funcion)


@por_escenario
def test_cada_escenario_recorre_el_camino_que_nombra(escenario_aplicado):
    # Guards the leak and allocation tests: each scenario returns or raises as named.
    _, e = escenario_aplicado
    if e["espera"] is None:
        e["llamar"]()
    else:
        with pytest.raises(e["espera"]):
            e["llamar"]()


# --- reference leaks ---------------------------------------------------------------------------

LLAMADAS_POR_RONDA = 1000
RONDAS_CALENTAMIENTO = 2
RONDAS_MEDIDAS = 5


def crecimiento_por_ronda(llamada):
    """Growth of sys.getallocatedblocks() over each measured round."""
    for _ in range(RONDAS_CALENTAMIENTO):
        for _ in range(LLAMADAS_POR_RONDA):
            llamada()
        gc.collect()
    # Made before the first reading, so that the measuring allocates nothing itself.
    crecimientos = [0] * RONDAS_MEDIDAS
    rondas = range(RONDAS_MEDIDAS)
    gc.collect()
    base = sys.getallocatedblocks()
    for i in rondas:
        for _ in range(LLAMADAS_POR_RONDA):
            llamada()
        gc.collect()
        ahora = sys.getallocatedblocks()
        crecimientos[i] = ahora - base
        base = ahora
    return crecimientos


@pytest.mark.skipif(not CUENTA_BLOQUES, reason="sys.getallocatedblocks() reads 0 under PYTHONMALLOC=malloc")
@por_escenario
def test_sin_fugas_de_bloques(escenario_aplicado):
    _, e = escenario_aplicado
    crecimientos = crecimiento_por_ronda(E["una_vez"](e))
    # Only a growth in every round is a leak; a stray allocation elsewhere is not.
    crece_siempre = all(c > 0 for c in crecimientos)
    assert not crece_siempre, f"{LLAMADAS_POR_RONDA} calls per round grew the blocks by {crecimientos}"


def es_inmortal(o):
    return sys.getrefcount(o) >= 2**32 - 1


def vigilados(h, e):
    """Objects whose reference counts a call must leave as they were."""
    objetos = [*vars(h).values(), *e["vigilar"], *e["ns"].values(), *e["modulos"].values()]
    objetos += [getattr(f, "__wrapped__", None) for f in vars(h).values()]
    unicos = {id(o): o for o in objetos if o is not None and not es_inmortal(o)}
    return list(unicos.values())


@por_escenario
def test_cuentas_de_referencias_intactas(escenario_aplicado):
    h, e = escenario_aplicado
    llamada = E["una_vez"](e)
    for _ in range(50):
        llamada()
    objetos = vigilados(h, e)
    gc.collect()
    antes = [sys.getrefcount(o) for o in objetos]
    for _ in range(2000):
        llamada()
    gc.collect()
    despues = [sys.getrefcount(o) for o in objetos]
    cambios = [(repr(o)[:80], a, d) for o, a, d in zip(objetos, antes, despues, strict=True) if a != d]
    assert not cambios, f"reference counts changed over 2000 calls: {cambios}"
    if e.get("nuevo"):
        # A new result is held by its caller alone.
        resultado = e["llamar"]()
        testigo = E["texto"]("testigo")
        assert sys.getrefcount(resultado) == sys.getrefcount(testigo)


# --- allocation failures -----------------------------------------------------------------------
#
# Routines of CPython 3.13.0 that mishandle a failed allocation of their own:
# once the failure lands inside one of them, the interpreter itself crashes,
# corrupts its state or raises the wrong error, whatever its caller does.

DEFECTOS_DEL_INTERPRETE = {
    "dict_setdefault_ref_lock_held": "goes on as if the key were stored when the table cannot grow",
    # MAKE_FUNCTION releases the code object once too often, so the next run of the
    # enclosing code crashes.
    "PyFunction_NewWithQualName": "over-releases the code object when the function cannot be allocated",
    "dictiter_new": "frees an iterator it never tracked",
    "type_update_dict": "turns a failed store in a class's dict into AttributeError 'has no attribute'",
    "invoke_gc_callback": "reports its own failed allocation as 'Exception ignored' on stderr",
    "take_ownership": "clears the exception in flight when it cannot allocate a frame object",
    "_PySys_GetObject": "reports its own failed allocation as 'Exception ignored' and carries on",
}
# The compiler and the tokenizer, which dataclass() runs through exec(): they
# turn a failed allocation into SyntaxError, SystemError or a crash.
PREFIJOS_DEL_INTERPRETE = (
    "_PyTokenizer_",
    "_PyLexer_",
    "tok_",
    "_PyPegen_",
    "_PyParser_",
    "compiler_",
    "codegen_",
    "_PyCfg_",
    "_PyCompile_",
    "_PyAST_Compile",
    "_PyAssemble_",
    "assemble_",
    "remove_unused_consts",
    "_PyInstructionSequence_",
    "inst_seq_create",
    "new_compiler",
)
GDB = shutil.which("gdb")
CARPETA_GUIONES = tempfile.mkdtemp(prefix="fiabilidad-")
atexit.register(shutil.rmtree, CARPETA_GUIONES, True)


def env_hijos():
    # A fixed PYTHONHASHSEED makes the allocation sequence repeatable, so that the
    # same n fails the same allocation when gdb looks at it again.
    return entorno_hijo(PYTHONHASHSEED="0")


def sitio_del_fallo(argv, n):
    """Frames of the allocation that fails in the sweep step n of the child
    `argv`, from the allocator up to the first frame of our modules, as gdb
    shows them; None when gdb cannot tell. The child is run again from its own
    start, so that the process has the same history up to step n."""
    if GDB is None:
        return None
    env = env_hijos()
    precarga = env.pop("LD_PRELOAD", None)
    cmd = [
        GDB,
        "-q",
        "-batch",
        "-nx",
        "-ex",
        "set startup-with-shell off",
        "-ex",
        "set breakpoint pending on",
    ]
    # gdb adds these to the child's environment; the runs being compared had none.
    cmd += ["-ex", "unset environment LINES", "-ex", "unset environment COLUMNS"]
    if precarga:
        cmd += ["-ex", f"set environment LD_PRELOAD {precarga}"]
    cmd += ["-ex", "break set_nomemory", "-ex", "run", "-ex", "delete"]
    # Step n is the one that armed the hook with start n; its allocation n + 1 fails.
    condicion = f"FmData.count == {n} && FmData.start == {n}"
    for gancho in ("hook_fmalloc", "hook_fcalloc", "hook_frealloc"):
        cmd += ["-ex", f"break {gancho} if {condicion}"]
    cmd += ["-ex", "continue", "-ex", "bt 60", "--args", *argv]
    try:
        salida = subprocess.run(cmd, capture_output=True, text=True, timeout=300, cwd=RAIZ, env=env).stdout
    except subprocess.TimeoutExpired:
        return None
    marcos = []
    for linea in salida.splitlines():
        m = re.match(r"#(\d+)\s+(?:0x[0-9a-f]+ in )?(\S+)", linea)
        if not m or (m.group(1) == "0" and marcos):
            continue
        if "/src/logica/" in linea or "src/logica" in linea.rsplit(" from ", 1)[-1]:
            marcos.append("[module] " + m.group(2))
            break
        marcos.append(m.group(2))
    return marcos if marcos and marcos[0].startswith("hook_f") else None


def defecto_del_interprete(marcos):
    for marco in marcos:
        if marco.startswith("[module]"):
            return None
        if marco in DEFECTOS_DEL_INTERPRETE:
            return f"{marco}: {DEFECTOS_DEL_INTERPRETE[marco]}"
        if marco.startswith(PREFIJOS_DEL_INTERPRETE):
            return f"{marco}: compiler/tokenizer"
    return None


_GDB_UTIL = []


def gdb_util():
    """Whether gdb can place a failed allocation here (it needs the symbols of
    the interpreter and of _testcapi): tried once on a tiny import."""
    if not _GDB_UTIL:
        _GDB_UTIL.append(sitio_del_fallo(argv_importacion(VITRELA, 0), 0) is not None)
    return _GDB_UTIL[0]


def juzgar(rarezas):
    """Splits the odd outcomes into the interpreter's (excused) and ours; returns
    the messages of the latter, those gdb cannot place, and the excuses counted."""
    nuestras, sin_sitio, excusas = [], [], {}
    if rarezas and not gdb_util():
        return nuestras, rarezas, excusas
    with concurrent.futures.ThreadPoolExecutor(TRABAJADORES) as ejecutor:
        sitios = list(ejecutor.map(lambda r: sitio_del_fallo(r["argv"], r["n"]), rarezas))
    for r, marcos in zip(rarezas, sitios, strict=True):
        if marcos is None:
            sin_sitio.append(r)
            continue
        motivo = defecto_del_interprete(marcos)
        if motivo is None:
            nuestras.append(f"{r['resumen']}\n    failed allocation: {' < '.join(marcos[:14])}")
        else:
            clave = motivo.split(":")[0]
            excusas[clave] = excusas.get(clave, 0) + 1
    return nuestras, sin_sitio, excusas


def informar(nuestras, sin_sitio):
    if nuestras:
        pytest.fail("allocation failures mishandled:\n" + "\n".join(nuestras), pytrace=False)
    if not sin_sitio:
        return
    lista = "\n".join(r["resumen"] for r in sin_sitio[:20])
    if not gdb_util():
        # Without a debugger that sees the interpreter's symbols nothing tells
        # CPython's own faults (which these sweeps meet) from ours.
        pytest.skip(
            f"{len(sin_sitio)} odd outcomes left unjudged: gdb with the symbols of python and "
            f"_testcapi is needed to place them:\n{lista}"
        )
    pytest.fail(
        f"{len(sin_sitio)} odd outcomes whose failed allocation gdb could not find again:\n{lista}",
        pytrace=False,
    )


# The child that imports a module with allocation n failing. It locates the module
# with find_spec first (the path finders of 3.13.0 have allocation faults of their own), then
# creates and executes the module from it as the import system does.
HIJO_IMPORTACION = r"""
import sys, functools, os, dataclasses, pathlib, datetime, importlib, importlib.util, json
import _testcapi
nombre, n = sys.argv[1], int(sys.argv[2])
spec = importlib.util.find_spec(nombre)
resultado = consumida_despues = None
# A negative n fails nothing: the reference run.
_testcapi.set_nomemory(n, n + 1) if n >= 0 else _testcapi.remove_mem_hooks()
try:
    try:
        modulo = importlib.util.module_from_spec(spec)
        sys.modules[nombre] = modulo
        try:
            spec.loader.exec_module(modulo)
        except BaseException:
            sys.modules.pop(nombre, None)
            raise
        resultado = modulo
    except BaseException as e:
        resultado = e
    # Still pending after the import? Then the import made fewer than n + 1 allocations.
    consumida_despues = False
    try:
        for _ in range(n + 10):
            bytearray(64)
    except MemoryError:
        consumida_despues = True
finally:
    _testcapi.remove_mem_hooks()
despues = importlib.import_module(nombre)
if nombre.endswith("habitorio"):
    funciona = [despues._normalizar("/A//b/"), repr(despues.PerfilesDelEquipo("a", None)),
                despues._esta_en("/a/b", "/a"), sorted(despues.CARPETAS_COMPARTIDAS)]
else:
    funciona = [despues.VITRELA, str(despues.FECHA_LINEA_FUNCIONES), despues.URL_DESCARGAS]
traza = []
if isinstance(resultado, BaseException):
    import traceback
    traza = [f.name for f in traceback.extract_tb(resultado.__traceback__)]
print(json.dumps({
    "resultado": "modulo" if resultado is despues else type(resultado).__name__,
    "texto": "" if resultado is despues else str(resultado),
    "traza": traza,
    "consumida_despues": consumida_despues,
    "nombres": [k for k in vars(despues) if not k.startswith("__") or k in ("__builtins__", "__test__")],
    "funciona": funciona,
}))
"""


def guion(nombre, fuente):
    """A file holding a child's program (gdb cannot pass a multi-line -c)."""
    ruta = Path(CARPETA_GUIONES) / nombre
    if not ruta.exists():
        ruta.write_text(fuente)
    return str(ruta)


def argv_importacion(nombre, n):
    return [sys.executable, "-X", "faulthandler", guion("importar.py", HIJO_IMPORTACION), nombre, str(n)]


def importar_fallando(nombre, n):
    argv = argv_importacion(nombre, n)
    try:
        r = subprocess.run(argv, capture_output=True, text=True, timeout=120, cwd=RAIZ, env=env_hijos())
    except subprocess.TimeoutExpired:
        return {"n": n, "colgado": True}
    lineas = r.stdout.strip().splitlines()
    datos = json.loads(lineas[-1]) if r.returncode == 0 and lineas else {}
    return {"n": n, "rc": r.returncode, "datos": datos, "stderr": r.stderr[-1500:], "argv": argv}


REFERENCIA = {}


def referencia(nombre):
    """The outcome of an import in which no allocation fails."""
    if nombre not in REFERENCIA:
        r = importar_fallando(nombre, -1)
        assert r["rc"] == 0 and r["datos"]["resultado"] == "modulo", r
        REFERENCIA[nombre] = r["datos"]
    return REFERENCIA[nombre]


def asignaciones_de_la_importacion(nombre):
    """How many allocations the import makes: the smallest n whose failure is
    still pending after it (bisection; that test is monotonic in n)."""
    bajo, alto = 0, 1
    while not importar_fallando(nombre, alto).get("datos", {}).get("consumida_despues"):
        bajo, alto = alto, alto * 2
        assert alto < 10**6
    while alto - bajo > 1:
        medio = (bajo + alto) // 2
        if importar_fallando(nombre, medio).get("datos", {}).get("consumida_despues"):
            alto = medio
        else:
            bajo = medio
    return alto


def rareza_de_importacion(nombre, r):
    """None when the outcome is clean, else a one-line description."""
    ref = referencia(nombre)
    d = r.get("datos") or {}
    if r.get("colgado"):
        return "hung"
    if r["rc"] != 0 or not d:
        return f"exit status {r['rc']}: {r['stderr'][-600:]}"
    if d["resultado"] not in ("modulo", "MemoryError"):
        return f"{d['resultado']}: {d['texto']} (traceback {d['traza'][-4:]})"
    if d["nombres"] != ref["nombres"] or d["funciona"] != ref["funciona"]:
        return f"the later import gave {d['nombres']} / {d['funciona']}"
    if r.get("stderr", "").strip():
        return f"stderr: {r['stderr'][-600:]}"
    return None


@necesita_testcapi
@pytest.mark.parametrize("nombre", [HABITORIO, VITRELA])
def test_importacion_con_cada_asignacion_fallida(nombre):
    total = asignaciones_de_la_importacion(nombre)
    valores = sorted({*range(0, total, PASO), *range(max(0, total - 3), total + 3)})
    with concurrent.futures.ThreadPoolExecutor(TRABAJADORES) as ejecutor:
        salidas = list(ejecutor.map(lambda n: importar_fallando(nombre, n), valores))
    # The sweep reached past the end of the import: its last values failed nothing in it.
    assert salidas[-1].get("datos", {}).get("consumida_despues"), salidas[-1]
    limpias = {"modulo": 0, "MemoryError": 0}
    rarezas = []
    for r in salidas:
        rareza = rareza_de_importacion(nombre, r)
        if rareza is None:
            limpias[r["datos"]["resultado"]] += 1
        else:
            rarezas.append(
                {"n": r["n"], "argv": argv_importacion(nombre, r["n"]), "resumen": f"n={r['n']}: {rareza}"}
            )
    assert limpias["MemoryError"] > 0, "no allocation failure reached the import"
    nuestras, sin_sitio, excusas = juzgar(rarezas)
    print(
        f"\n{nombre}: {total} allocations, {len(valores)} swept, clean {limpias}, "
        f"excused as the interpreter's {excusas}"
    )
    informar(nuestras, sin_sitio)


# The child that calls one scenario with allocation n failing, for n from the
# given start on, until the failures no longer reach the call. It prints a line
# per n before trying it (so a crash names its n) and stops at the first odd one.
HIJO_LLAMADA = (
    FUENTE_ESCENARIOS
    + r"""
import json
import src.logica.habitorio as h
nombre, n = sys.argv[1], int(sys.argv[2])
e = construir(nombre, h)
llamar = e["llamar"]


def describir(r):
    if isinstance(r, BaseException):
        return ["error", type(r).__name__, str(r)]
    return ["ok", repr(r)]


with aplicado(h, e):
    referencia = resultado(e)
    for _ in range(3):
        resultado(e)
    alternativas = [["ok", repr(x)] for x in e["alternativas"] if x != "respaldo"]
    if "respaldo" in e["alternativas"]:
        # The map a guarded failure falls back to: the own home and its parent only.
        casa = pathlib.Path.home()
        respaldo = h.PerfilesDelEquipo(h._normalizar(casa.parent), h._normalizar(casa), ())
        alternativas.append(["ok", repr(respaldo)])
    # "Exception ignored ..." reports, kept per n instead of going to stderr.
    avisos = []
    sys.unraisablehook = lambda aviso: avisos.append(f"{aviso.err_msg}: {aviso.exc_type.__name__}")
    seguidas = 0
    while seguidas < 3:
        print(json.dumps({"n": n}), flush=True)
        r = consumida = None
        # Nothing that allocates runs under the hook but the call and the probe.
        _testcapi.set_nomemory(n, n + 1)
        try:
            try:
                r = llamar()
            except BaseException as error:
                r = error
            consumida = False
            try:
                for _ in range(n + 10):
                    bytearray(64)
            except MemoryError:
                consumida = True
        finally:
            _testcapi.remove_mem_hooks()
        r = describir(r)
        seguidas = seguidas + 1 if consumida else 0
        luego = resultado(e)
        limpio = r == referencia or r in alternativas or r[:2] == ["error", "MemoryError"]
        if not limpio or luego != referencia or avisos:
            rareza = f"gave {r}, then {luego}; without failures {referencia}; reported {avisos}"
            print(json.dumps({"n": n, "rareza": rareza}), flush=True)
            break
        n += 1
    else:
        print(json.dumps({"fin": n, "referencia": referencia}), flush=True)
"""
)


def argv_llamada(nombre, n):
    return [sys.executable, "-X", "faulthandler", guion("llamar.py", HIJO_LLAMADA), nombre, str(n)]


def barrer_llamada(nombre):
    """Sweeps the failing allocation over one call of the scenario; a child
    that stops on an odd n is restarted after it. Returns the odd outcomes and
    how many allocations the call makes."""
    rarezas, n = [], 0
    while True:
        argv = argv_llamada(nombre, n)
        try:
            r = subprocess.run(argv, capture_output=True, text=True, timeout=300, cwd=RAIZ, env=env_hijos())
            salida, estado, error = r.stdout, r.returncode, r.stderr
        except subprocess.TimeoutExpired as t:
            salida = t.stdout.decode() if isinstance(t.stdout, bytes) else t.stdout or ""
            estado, error = "hung", ""
        lineas = [json.loads(x) for x in salida.splitlines() if x.startswith("{")]
        if not lineas:
            return [*rarezas, {"n": n, "argv": argv, "resumen": f"{nombre}: no output: {error}"}], None
        ultimo = lineas[-1]
        if "fin" in ultimo:
            if estado != 0 or error.strip():
                resumen = f"{nombre}: exit {estado} after the sweep: {error[-600:]}"
                rarezas.append({"n": ultimo["fin"], "argv": argv, "resumen": resumen})
            # The sweep ends three steps after the first n the call no longer reached.
            return rarezas, ultimo["fin"] - 2
        rareza = ultimo.get("rareza") or f"exit {estado}: {error[-600:]}"
        rarezas.append({"n": ultimo["n"], "argv": argv, "resumen": f"{nombre} n={ultimo['n']}: {rareza}"})
        n = ultimo["n"] + 1


@necesita_testcapi
def test_cada_llamada_con_cada_asignacion_fallida():
    with concurrent.futures.ThreadPoolExecutor(TRABAJADORES) as ejecutor:
        barridos = list(ejecutor.map(barrer_llamada, NOMBRES_ESCENARIOS))
    rarezas = [r for lista, _ in barridos for r in lista]
    nuestras, sin_sitio, excusas = juzgar(rarezas)
    asignaciones = {nombre: total for nombre, (_, total) in zip(NOMBRES_ESCENARIOS, barridos, strict=True)}
    print(f"\nallocations per call: {asignaciones}\nexcused as the interpreter's {excusas}")
    informar(nuestras, sin_sitio)


# --- several interpreters at once -------------------------------------------------------------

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


def correr_json(codigo, **sustituciones):
    for clave, valor in sustituciones.items():
        codigo = codigo.replace(clave, valor)
    r = subprocess.run(
        [sys.executable, "-X", "faulthandler", "-c", codigo],
        capture_output=True,
        text=True,
        timeout=120,
        cwd=RAIZ,
        env=entorno_hijo(),
    )
    assert r.returncode == 0 and not r.stderr.strip(), r.stderr
    return json.loads(r.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("nombre", [HABITORIO, VITRELA])
def test_interpretes_legados_a_la_vez_solo_uno_importa(nombre):
    v = correr_json(VARIOS_INTERPRETES, NOMBRE=repr(nombre))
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


@pytest.mark.parametrize("nombre", [HABITORIO, VITRELA])
def test_interprete_aislado_rechazado_antes_de_nuestro_codigo(nombre):
    v = correr_json(AISLADO, NOMBRE=repr(nombre))
    assert v == {
        "aislado": ["ImportError", f"module {nombre} does not support loading in subinterpreters"],
        "principal": nombre,
    }


# --- the sanitizer run ------------------------------------------------------------------------


@pytest.mark.skipif(not ASAN, reason="only for the AddressSanitizer build")
def test_modulos_instrumentados_con_el_sanitizador_cargado():
    # The suite is meaningful under `make check` only if it really runs the instrumented copy.
    carpeta = Path(RAIZ) / "src" / "logica"
    for nombre in ("habitorio", "vitrela"):
        (so,) = carpeta.glob(f"{nombre}.cpython-*.so")
        assert b"__asan_init" in so.read_bytes()
    with open("/proc/self/maps", encoding="utf-8") as mapas:
        assert "libasan" in mapas.read()
    with suppress(KeyError):
        assert os.environ["PYTHONMALLOC"] == "malloc"


def test_sin_precarga_el_fallo_es_ruidoso():
    # conftest stops the suite with a message, instead of the sanitizer's silent exit 1.
    carpeta = Path(RAIZ) / "src" / "logica"
    if not any(b"libasan.so" in so.read_bytes() for so in carpeta.glob("*.so")):
        pytest.skip("the build under test is not instrumented")
    env = entorno_hijo()
    env.pop("LD_PRELOAD", None)
    r = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "--collect-only", "-p", "no:cacheprovider", __file__],
        capture_output=True,
        text=True,
        timeout=120,
        cwd=Path(__file__).parent.parent,
        env=env,
    )
    assert r.returncode != 0, r
    assert "is built with AddressSanitizer but libasan is not preloaded" in r.stdout + r.stderr, r
