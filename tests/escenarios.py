"""The scenarios of the reliability tests: one call of one habitorio function on
one path.

`construir(nombre, h)` gives an Escenario. The tests import it, and so does
the child process of the allocation sweep, so that both run exactly the same
calls.
"""
import os
import pathlib
import sys
import types
from collections.abc import Callable
from contextlib import contextmanager, suppress
from dataclasses import dataclass, field

from plataforma import LISTA, BaseDeCuentas, Registro, Seguridad, plataforma

try:
    import _testcapi
except ImportError:
    _testcapi = None


@dataclass
class Escenario:
    """One call, and what the call may touch and give."""

    llamar: Callable[[], object] | None = None  # makes the call
    ns: dict = field(default_factory=dict)  # names replaced in the module namespace
    borrar: list = field(default_factory=list)  # names removed from it
    modulos: dict = field(default_factory=dict)  # entries replaced in sys.modules; None fails the import
    vigilar: list = field(default_factory=list)  # objects whose reference counts must not change
    nuevo: bool = False  # the result is a new object
    # Results a guarded body may give instead when memory runs out.
    alternativas: list | None = None
    omitir: str | None = None  # why this interpreter cannot make the call
    espera: type[BaseException] | None = None  # the exception the call must raise, or None
    nombre: str = ""


def texto(*partes):
    # Made at run time (a join of one part would hand back that part), so it
    # is a mortal object whose count means something.
    return "".join((*partes, ""))


def entero(valor):
    return int(texto(str(valor)))


class Interrupcion(BaseException):
    pass


class SinHogar:
    @staticmethod
    def home():
        raise RuntimeError("no home")


WIN = plataforma(texto("win32"))
MAC = plataforma(texto("darwin"))
LINUX = plataforma(texto("linux"))
SID = texto("S-1-5-21-", "1004")

# The stand-ins of plataforma.py, made from mortal objects and recording no
# calls. An error given as a class is raised anew on each call: raising one
# stored instance again would keep growing that instance's traceback.


def cuentas_pwd():
    return BaseDeCuentas([(entero(u), texto(h)) for u, h in [
        (0, "/root"), (999, "/var/lib/servicio"), (1000, "/home/Ana/"), (1001, "/home/bob"),
        (1002, ""), (1003, "relativo"), (1004, "/nonexistent"), (60000, "/srv/carla"),
        (1001, "/home/bob"), (500, "/Users/dana"),
    ]])


def registro(valor_carpeta=True, forma_mala=False, abre=True):
    mala = texto("S-1-5-21-", "1006")
    perfiles = [
        (texto("S-1-5-18"), texto("C:\\Windows\\system32\\config\\systemprofile")),
        (texto("S-1-5-21-", "1004"), texto("C:\\Users\\Ana")),
        (texto("S-1-5-21-", "1005"), None),
        # A number, which the body turns into text; or a value that does not unpack in two.
        (mala, entero(1234567)),
    ]
    return Registro(
        carpeta=texto("%SystemDrive%\\Users") if valor_carpeta else None,
        perfiles=perfiles,
        fallos={} if abre else {("OpenKey", LISTA): OSError},
        crudos={(mala, "ProfileImagePath"): (1, 2, 3)} if forma_mala else {},
        anotar=False,
    )


def valores_del_registro(winreg):
    """The registry stand-in's key names and values."""
    return [*winreg.subclaves, *[v for valores in winreg.valores.values() for v in valores.values()]]


def lista_del_registro(error=None, a_medias=False):
    """_perfiles_del_registro's stand-in and the objects it hands out. With
    `error` it raises that at once, or with `a_medias` from the profile list's
    iterator once the list's pairs are out; that list holds no path of the
    other flavour, whose conversion runs a generator expression in pathlib,
    where CPython 3.13.0 corrupts memory when the iterator's allocation fails
    (`list(x for x in xs)` alone shows it)."""
    pares = [(texto("S-1-5-18"), pathlib.PureWindowsPath(texto("C:\\Windows\\System32"))),
             (SID, pathlib.Path(texto("/home/ana"))),
             (texto("S-1-5-21-", "1005"), pathlib.Path(texto("/home/bob")))]
    if a_medias:
        pares = pares[1:]
    carpeta = texto("/home")

    def hasta_el_fallo():
        yield from pares
        raise error("registry")

    def leer():
        if error is not None and not a_medias:
            raise error("registry")
        return (carpeta, hasta_el_fallo() if a_medias else pares)
    return leer, [carpeta, pares, *[x for par in pares for x in par]]


def campos_de_cuentas(pwd):
    """What the account entries of `pwd` hand out: the call reads them, and they outlive it."""
    return [*pwd.entradas, *[e.pw_uid for e in pwd.entradas], *[e.pw_dir for e in pwd.entradas]]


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
    e = constructor(h)
    e.espera, e.nombre = espera, nombre
    if e.alternativas is None:
        # Only a call that reaches the guarded block: not an argument error,
        # and not an exception raised before the block.
        guardada = espera is None or not issubclass(espera, Exception)
        e.alternativas = ALTERNATIVAS.get(nombre.split("/")[0], []) if guardada else []
    if e.ns.get("sys") in (LINUX, MAC) and not hasattr(os, "getuid") and "os" not in e.ns:
        e.ns["os"] = OS_POSIX
    return e


# What scenarios that pretend to be POSIX see as `os` on a host that is not.
OS_POSIX = types.SimpleNamespace(getuid=lambda: 1000, path=os.path)


def vector(f, args, claves):
    # A call with `claves` as the keyword names, as the interpreter makes it.
    return _testcapi.pyobject_vectorcall(f, args, claves)


# _normalizar

@escenario("_normalizar/texto")
def normalizar_texto(h):
    ruta = texto("/Home//Ana/./", "Docs/")
    return Escenario(nuevo=True, llamar=lambda: h._normalizar(ruta), vigilar=[ruta])


@escenario("_normalizar/clave")
def normalizar_clave(h):
    ruta = texto("docs/")
    return Escenario(nuevo=True, llamar=lambda: h._normalizar(ruta=ruta), vigilar=[ruta])


@escenario("_normalizar/purepath")
def normalizar_purepath(h):
    ruta = pathlib.PurePosixPath(texto("/home/Ana/"))
    return Escenario(nuevo=True, llamar=lambda: h._normalizar(ruta), vigilar=[ruta])


@escenario("_normalizar/windows")
def normalizar_windows(h):
    ruta = texto("C:\\Users\\Ana\\")
    return Escenario(nuevo=True, llamar=lambda: h._normalizar(ruta), ns={"PurePath": pathlib.PureWindowsPath},
            vigilar=[ruta])


# Texts for which the fast path itself allocates: a fold outside ASCII, room
# of its own past the stack's, and the Windows texts it puts in normal form
# before folding (a colon after a character outside ASCII).

def normalizar_que_asigna(h, ruta, reglas=None):
    r = texto(ruta)
    return Escenario(nuevo=True, llamar=lambda: h._normalizar(r), vigilar=[r],
                     ns={} if reglas is None else {"PurePath": reglas})


@escenario("_normalizar/no-ascii")
def normalizar_no_ascii(h):
    return normalizar_que_asigna(h, "/Home/Ñandú//Docs/")


@escenario("_normalizar/ancho")
def normalizar_ancho(h):
    return normalizar_que_asigna(h, "/Home/\u0394\u03b9\u03ac//X/")


@escenario("_normalizar/largo")
def normalizar_largo(h):
    return normalizar_que_asigna(h, "/Home/" + "Ab/" * 400)


@escenario("_normalizar/windows-dos-puntos")
def normalizar_windows_dos_puntos(h):
    return normalizar_que_asigna(h, "C:\\Users\\Añ:B\\", pathlib.PureWindowsPath)


@escenario("_normalizar/bytes", TypeError)
def normalizar_bytes(h):
    ruta = b"/home/" + texto("ana").encode()
    return Escenario(llamar=lambda: h._normalizar(ruta), vigilar=[ruta])


@escenario("_normalizar/purepath-que-falla", ValueError)
def normalizar_purepath_que_falla(h):
    def falla(ruta):
        raise ValueError(ruta)
    ruta = texto("/x")
    return Escenario(llamar=lambda: h._normalizar(ruta), ns={"PurePath": falla}, vigilar=[ruta])


@escenario("_normalizar/sin-argumentos", TypeError)
def normalizar_sin_argumentos(h):
    return Escenario(llamar=lambda: h._normalizar())


@escenario("_normalizar/dos-argumentos", TypeError)
def normalizar_dos_argumentos(h):
    a = texto("a")
    return Escenario(llamar=lambda: h._normalizar(a, a), vigilar=[a])


@escenario("_normalizar/clave-desconocida", TypeError)
def normalizar_clave_desconocida(h):
    a = texto("a")
    return Escenario(llamar=lambda: h._normalizar(camino=a), vigilar=[a])


@escenario("_normalizar/valor-repetido", TypeError)
def normalizar_valor_repetido(h):
    a = texto("a")
    return Escenario(llamar=lambda: h._normalizar(a, ruta=a), vigilar=[a])


@escenario("_normalizar/clave-no-texto", TypeError)
def normalizar_clave_no_texto(h):
    if _testcapi is None:
        return Escenario(
            omitir="the call with keyword names goes through _testcapi, which this interpreter lacks"
        )
    a = texto("a")
    claves = (entero(1),)
    return Escenario(llamar=lambda: vector(h._normalizar, (a, a), claves), vigilar=[a, claves])


# _esta_en

@escenario("_esta_en/dentro")
def esta_en_dentro(h):
    t, c = texto("/home/bob/x"), texto("/home/bob")
    return Escenario(llamar=lambda: h._esta_en(t, c), vigilar=[t, c])


@escenario("_esta_en/fuera-por-clave")
def esta_en_fuera_por_clave(h):
    t, c = texto("/home/bobby"), texto("/home/bob")
    return Escenario(llamar=lambda: h._esta_en(carpeta=c, texto=t), vigilar=[t, c])


@escenario("_esta_en/subclase")
def esta_en_subclase(h):
    class Texto(str):
        pass
    t, c = Texto(texto("/home/bob/x")), Texto(texto("/home/bob"))
    return Escenario(llamar=lambda: h._esta_en(t, c), vigilar=[t, c, Texto])


@escenario("_esta_en/carpeta-none", TypeError)
def esta_en_carpeta_none(h):
    t = texto("/x")
    return Escenario(llamar=lambda: h._esta_en(t, None), vigilar=[t])


@escenario("_esta_en/texto-entero", AttributeError)
def esta_en_texto_entero(h):
    t, c = entero(70000), texto("/x")
    return Escenario(llamar=lambda: h._esta_en(t, c), vigilar=[t, c])


@escenario("_esta_en/falta-uno", TypeError)
def esta_en_falta_uno(h):
    t = texto("/x")
    return Escenario(llamar=lambda: h._esta_en(t), vigilar=[t])


@escenario("_esta_en/falta-la-primera", TypeError)
def esta_en_falta_la_primera(h):
    t = texto("/x")
    return Escenario(llamar=lambda: h._esta_en(carpeta=t), vigilar=[t])


@escenario("_esta_en/tres", TypeError)
def esta_en_tres(h):
    t = texto("/x")
    return Escenario(llamar=lambda: h._esta_en(t, t, t), vigilar=[t])


@escenario("_esta_en/clave-sobrante", TypeError)
def esta_en_clave_sobrante(h):
    t = texto("/x")
    return Escenario(llamar=lambda: h._esta_en(t, t, otra=t), vigilar=[t])


# PerfilesDelEquipo.es_de_otra_cuenta

def mapa_posix(h, otros=None):
    otros = (texto("/home/bob"), texto("/srv/carla")) if otros is None else otros
    return h.PerfilesDelEquipo(texto("/home"), texto("/home/ana"), otros)


def pregunta_al_mapa(h, ruta, otros=None):
    """es_de_otra_cuenta(ruta) on a POSIX map whose other profiles are `otros`."""
    mapa = mapa_posix(h, otros)
    r = texto(ruta) if isinstance(ruta, str) else ruta
    campos = [mapa.carpeta_perfiles, mapa.perfil_propio, mapa.otros_perfiles]
    if isinstance(mapa.otros_perfiles, tuple):
        campos += mapa.otros_perfiles
    return Escenario(llamar=lambda: mapa.es_de_otra_cuenta(r), vigilar=[mapa, r, *campos])


@escenario("es_de_otra_cuenta/propio")
def es_de_otra_cuenta_propio(h):
    return pregunta_al_mapa(h, "/home/Ana/x")


@escenario("es_de_otra_cuenta/otro")
def es_de_otra_cuenta_otro(h):
    return pregunta_al_mapa(h, "/srv/carla/x")


@escenario("es_de_otra_cuenta/compartida")
def es_de_otra_cuenta_compartida(h):
    return pregunta_al_mapa(h, "/home/Shared/x")


@escenario("es_de_otra_cuenta/carpeta")
def es_de_otra_cuenta_carpeta(h):
    return pregunta_al_mapa(h, "/home/lost+found")


@escenario("es_de_otra_cuenta/fuera")
def es_de_otra_cuenta_fuera(h):
    return pregunta_al_mapa(h, "/tmp/x")


@escenario("es_de_otra_cuenta/purepath")
def es_de_otra_cuenta_purepath(h):
    return pregunta_al_mapa(h, pathlib.PurePosixPath("/home/bob/docs"))


@escenario("es_de_otra_cuenta/no-ascii")
def es_de_otra_cuenta_no_ascii(h):
    return pregunta_al_mapa(h, "/home/Bob/Ñandú")


@escenario("es_de_otra_cuenta/largo")
def es_de_otra_cuenta_largo(h):
    return pregunta_al_mapa(h, "/srv/Carla/" + "x/" * 600)


@escenario("es_de_otra_cuenta/ruta-bytes", TypeError)
def es_de_otra_cuenta_ruta_bytes(h):
    return pregunta_al_mapa(h, b"/home")


@escenario("es_de_otra_cuenta/otro-none", TypeError)
def es_de_otra_cuenta_otro_none(h):
    return pregunta_al_mapa(h, "/tmp/x", otros=(None,))


@escenario("es_de_otra_cuenta/otros-no-iterable", TypeError)
def es_de_otra_cuenta_otros_no_iterable(h):
    return pregunta_al_mapa(h, "/tmp/x", otros=entero(5000))


@escenario("es_de_otra_cuenta/sin-ruta", TypeError)
def es_de_otra_cuenta_sin_ruta(h):
    mapa = mapa_posix(h)
    return Escenario(llamar=lambda: mapa.es_de_otra_cuenta(), vigilar=[mapa])


@escenario("es_de_otra_cuenta/sin-instancia", TypeError)
def es_de_otra_cuenta_sin_instancia(h):
    ruta = texto("/x")
    return Escenario(llamar=lambda: h.PerfilesDelEquipo.es_de_otra_cuenta(ruta), vigilar=[ruta])


# sid_usuario_actual (called through __wrapped__ or with the cache emptied, so the body runs)

def windows_sid(error=None, sid=None):
    seguridad = Seguridad(
        sid=texto(SID) if sid is None else sid,
        fallos={"OpenProcessToken": error} if error is not None else None,
        anotar=False,
    )
    api, seg = seguridad.modulos()
    return {"win32api": api, "win32security": seg}


@escenario("sid_usuario_actual/posix")
def sid_usuario_actual_posix(h):
    return Escenario(llamar=lambda: h.sid_usuario_actual.__wrapped__(), ns={"sys": LINUX})


@escenario("sid_usuario_actual/windows")
def sid_usuario_actual_windows(h):
    sid = texto(SID)
    return Escenario(llamar=lambda: h.sid_usuario_actual.__wrapped__(), ns={"sys": WIN},
            modulos=windows_sid(sid=sid), vigilar=[sid])


@escenario("sid_usuario_actual/windows-cache")
def sid_usuario_actual_windows_cache(h):
    f = h.sid_usuario_actual

    def llamar():
        f.cache_clear()
        return f()
    return Escenario(llamar=llamar, ns={"sys": WIN}, modulos=windows_sid())


@escenario("sid_usuario_actual/sin-win32api")
def sid_usuario_actual_sin_win32api(h):
    return Escenario(llamar=lambda: h.sid_usuario_actual.__wrapped__(), ns={"sys": WIN},
            modulos={"win32api": None, "win32security": None})


@escenario("sid_usuario_actual/token-que-falla")
def sid_usuario_actual_token_que_falla(h):
    return Escenario(llamar=lambda: h.sid_usuario_actual.__wrapped__(), ns={"sys": WIN},
            modulos=windows_sid(RuntimeError))


@escenario("sid_usuario_actual/interrupcion", Interrupcion)
def sid_usuario_actual_interrupcion(h):
    return Escenario(llamar=lambda: h.sid_usuario_actual.__wrapped__(), ns={"sys": WIN},
            modulos=windows_sid(Interrupcion))


@escenario("sid_usuario_actual/un-argumento", TypeError)
def sid_usuario_actual_un_argumento(h):
    a = texto("a")
    return Escenario(llamar=lambda: h.sid_usuario_actual(a), vigilar=[a])


@escenario("sid_usuario_actual/una-clave", TypeError)
def sid_usuario_actual_una_clave(h):
    a = texto("a")
    return Escenario(llamar=lambda: h.sid_usuario_actual.__wrapped__(x=a), vigilar=[a])


# identificador_cuenta_actual

@escenario("identificador_cuenta_actual/posix")
def identificador_cuenta_actual_posix(h):
    return Escenario(nuevo=True, llamar=lambda: h.identificador_cuenta_actual(), ns={"sys": LINUX})


@escenario("identificador_cuenta_actual/windows")
def identificador_cuenta_actual_windows(h):
    sid = lambda: SID  # noqa: E731
    return Escenario(llamar=lambda: h.identificador_cuenta_actual(),
                     ns={"sys": WIN, "sid_usuario_actual": sid})


@escenario("identificador_cuenta_actual/windows-cache")
def identificador_cuenta_actual_windows_cache(h):
    f = h.identificador_cuenta_actual
    cache = h.sid_usuario_actual

    def llamar():
        cache.cache_clear()
        return f()
    return Escenario(llamar=llamar, ns={"sys": WIN}, modulos=windows_sid(), alternativas=[None])


@escenario("identificador_cuenta_actual/getuid-que-falla", OSError)
def identificador_cuenta_actual_getuid_que_falla(h):
    def getuid():
        raise OSError("no uid")
    falso_os = types.SimpleNamespace(getuid=getuid)
    return Escenario(llamar=lambda: h.identificador_cuenta_actual(), ns={"sys": LINUX, "os": falso_os})


@escenario("identificador_cuenta_actual/sin-sys", NameError)
def identificador_cuenta_actual_sin_sys(h):
    return Escenario(llamar=lambda: h.identificador_cuenta_actual(), borrar=["sys"])


@escenario("identificador_cuenta_actual/un-argumento", TypeError)
def identificador_cuenta_actual_un_argumento(h):
    return Escenario(llamar=lambda: h.identificador_cuenta_actual(None))


# identificadores_cuentas_del_equipo

@escenario("identificadores_cuentas_del_equipo/posix")
def identificadores_cuentas_del_equipo_posix(h):
    pwd = cuentas_pwd()
    return Escenario(nuevo=True, llamar=lambda: h.identificadores_cuentas_del_equipo(), ns={"sys": LINUX},
            modulos={"pwd": pwd.modulo()}, vigilar=[e.pw_uid for e in pwd.entradas])


@escenario("identificadores_cuentas_del_equipo/darwin")
def identificadores_cuentas_del_equipo_darwin(h):
    return Escenario(nuevo=True, llamar=lambda: h.identificadores_cuentas_del_equipo(), ns={"sys": MAC},
            modulos={"pwd": cuentas_pwd().modulo()})


@escenario("identificadores_cuentas_del_equipo/nadie")
def identificadores_cuentas_del_equipo_nadie(h):
    pwd = BaseDeCuentas([(entero(5), texto("/x"))])
    return Escenario(llamar=lambda: h.identificadores_cuentas_del_equipo(), ns={"sys": LINUX},
            modulos={"pwd": pwd.modulo()})


@escenario("identificadores_cuentas_del_equipo/sin-pwd")
def identificadores_cuentas_del_equipo_sin_pwd(h):
    return Escenario(llamar=lambda: h.identificadores_cuentas_del_equipo(), ns={"sys": LINUX},
            modulos={"pwd": None})


@escenario("identificadores_cuentas_del_equipo/interrupcion", Interrupcion)
def identificadores_cuentas_del_equipo_interrupcion(h):
    return Escenario(llamar=lambda: h.identificadores_cuentas_del_equipo(), ns={"sys": LINUX},
            modulos={"pwd": BaseDeCuentas(fallo=Interrupcion).modulo()})


@escenario("identificadores_cuentas_del_equipo/windows")
def identificadores_cuentas_del_equipo_windows(h):
    leer, vigilar = lista_del_registro()
    return Escenario(nuevo=True, llamar=lambda: h.identificadores_cuentas_del_equipo(),
            ns={"sys": WIN, "_perfiles_del_registro": leer}, vigilar=vigilar)


@escenario("identificadores_cuentas_del_equipo/windows-forma-mala")
def identificadores_cuentas_del_equipo_windows_forma_mala(h):
    malo = lambda: (texto("c"), [(SID,)])  # noqa: E731
    return Escenario(llamar=lambda: h.identificadores_cuentas_del_equipo(),
            ns={"sys": WIN, "_perfiles_del_registro": malo})


@escenario("identificadores_cuentas_del_equipo/windows-no-par")
def identificadores_cuentas_del_equipo_windows_no_par(h):
    malo = lambda: entero(3)  # noqa: E731
    return Escenario(llamar=lambda: h.identificadores_cuentas_del_equipo(),
            ns={"sys": WIN, "_perfiles_del_registro": malo})


@escenario("identificadores_cuentas_del_equipo/una-clave", TypeError)
def identificadores_cuentas_del_equipo_una_clave(h):
    return Escenario(llamar=lambda: h.identificadores_cuentas_del_equipo(a=1))


# _perfiles_del_registro

@escenario("_perfiles_del_registro/sin-winreg", ImportError)
def perfiles_del_registro_sin_winreg(h):
    return Escenario(llamar=lambda: h._perfiles_del_registro(), modulos={"winreg": None})


@escenario("_perfiles_del_registro/lista")
def perfiles_del_registro_lista(h):
    winreg = registro()
    return Escenario(nuevo=True, llamar=lambda: h._perfiles_del_registro(),
            modulos={"winreg": winreg.modulo()}, vigilar=valores_del_registro(winreg))


@escenario("_perfiles_del_registro/cierre-que-falla")
def perfiles_del_registro_cierre_que_falla(h):
    # A profile whose subkey fails to close after its value is read is
    # skipped, and the value read is dropped.
    winreg = registro()
    winreg.fallos[("__exit__", SID)] = OSError
    return Escenario(nuevo=True, llamar=lambda: h._perfiles_del_registro(),
            modulos={"winreg": winreg.modulo()}, vigilar=valores_del_registro(winreg))


@escenario("_perfiles_del_registro/sin-carpeta")
def perfiles_del_registro_sin_carpeta(h):
    return Escenario(nuevo=True, llamar=lambda: h._perfiles_del_registro(),
            modulos={"winreg": registro(False).modulo()})


@escenario("_perfiles_del_registro/clave-cerrada")
def perfiles_del_registro_clave_cerrada(h):
    return Escenario(nuevo=True, llamar=lambda: h._perfiles_del_registro(),
            modulos={"winreg": registro(abre=False).modulo()})


@escenario("_perfiles_del_registro/forma-mala", ValueError)
def perfiles_del_registro_forma_mala(h):
    return Escenario(llamar=lambda: h._perfiles_del_registro(),
            modulos={"winreg": registro(forma_mala=True).modulo()})


@escenario("_perfiles_del_registro/un-argumento", TypeError)
def perfiles_del_registro_un_argumento(h):
    return Escenario(llamar=lambda: h._perfiles_del_registro(0))


# _hogares_de_otras_cuentas_unix

@escenario("_hogares_de_otras_cuentas_unix/texto")
def hogares_de_otras_cuentas_unix_texto(h):
    pwd = cuentas_pwd()
    propio = texto("/home/ana")
    return Escenario(nuevo=True, llamar=lambda: h._hogares_de_otras_cuentas_unix(propio), ns={"sys": LINUX},
            modulos={"pwd": pwd.modulo()}, vigilar=[propio, *campos_de_cuentas(pwd)])


@escenario("_hogares_de_otras_cuentas_unix/path-por-clave")
def hogares_de_otras_cuentas_unix_path_por_clave(h):
    propio = pathlib.Path(texto("/Users/dana"))
    return Escenario(nuevo=True, llamar=lambda: h._hogares_de_otras_cuentas_unix(propio=propio),
            ns={"sys": MAC}, modulos={"pwd": cuentas_pwd().modulo()}, vigilar=[propio])


@escenario("_hogares_de_otras_cuentas_unix/getpwall-que-falla", KeyError)
def hogares_de_otras_cuentas_unix_getpwall_que_falla(h):
    propio = texto("/home/ana")
    return Escenario(llamar=lambda: h._hogares_de_otras_cuentas_unix(propio), ns={"sys": LINUX},
            modulos={"pwd": BaseDeCuentas(fallo=KeyError).modulo()}, vigilar=[propio])


@escenario("_hogares_de_otras_cuentas_unix/sin-pwd", ImportError)
def hogares_de_otras_cuentas_unix_sin_pwd(h):
    propio = texto("/home/ana")
    return Escenario(llamar=lambda: h._hogares_de_otras_cuentas_unix(propio), modulos={"pwd": None},
            vigilar=[propio])


@escenario("_hogares_de_otras_cuentas_unix/propio-none", TypeError)
def hogares_de_otras_cuentas_unix_propio_none(h):
    return Escenario(llamar=lambda: h._hogares_de_otras_cuentas_unix(None), ns={"sys": LINUX},
            modulos={"pwd": cuentas_pwd().modulo()})


@escenario("_hogares_de_otras_cuentas_unix/sin-argumentos", TypeError)
def hogares_de_otras_cuentas_unix_sin_argumentos(h):
    return Escenario(llamar=lambda: h._hogares_de_otras_cuentas_unix())


# perfiles_del_equipo (through __wrapped__, and through the wrapper with its cache emptied)

@escenario("perfiles_del_equipo/posix")
def perfiles_del_equipo_posix(h):
    pwd = cuentas_pwd()
    return Escenario(nuevo=True, llamar=lambda: h.perfiles_del_equipo.__wrapped__(), ns={"sys": LINUX},
            modulos={"pwd": pwd.modulo()}, vigilar=campos_de_cuentas(pwd))


@escenario("perfiles_del_equipo/posix-cache")
def perfiles_del_equipo_posix_cache(h):
    f = h.perfiles_del_equipo

    def llamar():
        f.cache_clear()
        return f()
    return Escenario(llamar=llamar, ns={"sys": LINUX}, modulos={"pwd": cuentas_pwd().modulo()})


@escenario("perfiles_del_equipo/windows")
def perfiles_del_equipo_windows(h):
    leer, vigilar = lista_del_registro()
    sid = lambda: SID  # noqa: E731
    return Escenario(nuevo=True, llamar=lambda: h.perfiles_del_equipo.__wrapped__(),
            ns={"sys": WIN, "_perfiles_del_registro": leer, "sid_usuario_actual": sid}, vigilar=vigilar)


@escenario("perfiles_del_equipo/windows-registro-que-falla")
def perfiles_del_equipo_windows_registro_que_falla(h):
    leer, _ = lista_del_registro(RuntimeError)
    return Escenario(nuevo=True, llamar=lambda: h.perfiles_del_equipo.__wrapped__(),
            ns={"sys": WIN, "_perfiles_del_registro": leer})


@escenario("perfiles_del_equipo/windows-registro-a-medias")
def perfiles_del_equipo_windows_registro_a_medias(h):
    # The sources fail after the profiles folder and some other profiles are
    # in hand, which the fallback map then drops.
    leer, vigilar = lista_del_registro(RuntimeError, a_medias=True)
    sid = lambda: SID  # noqa: E731
    return Escenario(nuevo=True, llamar=lambda: h.perfiles_del_equipo.__wrapped__(),
            ns={"sys": WIN, "_perfiles_del_registro": leer, "sid_usuario_actual": sid}, vigilar=vigilar)


@escenario("perfiles_del_equipo/sin-hogar", RuntimeError)
def perfiles_del_equipo_sin_hogar(h):
    return Escenario(llamar=lambda: h.perfiles_del_equipo.__wrapped__(), ns={"Path": SinHogar})


@escenario("perfiles_del_equipo/interrupcion", Interrupcion)
def perfiles_del_equipo_interrupcion(h):
    return Escenario(llamar=lambda: h.perfiles_del_equipo.__wrapped__(), ns={"sys": LINUX},
            modulos={"pwd": BaseDeCuentas(fallo=Interrupcion).modulo()})


@escenario("perfiles_del_equipo/un-argumento", TypeError)
def perfiles_del_equipo_un_argumento(h):
    return Escenario(llamar=lambda: h.perfiles_del_equipo(1))


_AUSENTE = object()


@contextmanager
def aplicado(h, e):
    """Installs the scenario's replacements, and takes them back afterwards."""
    ns = vars(h)
    antes_ns = {k: ns.get(k, _AUSENTE) for k in [*e.ns, *e.borrar]}
    antes_mod = {k: sys.modules.get(k, _AUSENTE) for k in e.modulos}
    try:
        ns.update(e.ns)
        for k in e.borrar:
            ns.pop(k, None)
        sys.modules.update(e.modulos)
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
    llamar, espera = e.llamar, e.espera
    if espera is None:
        return llamar

    def llamada():
        with suppress(espera):
            llamar()
    return llamada


def resultado(e):
    """What the call gives: ["ok", repr] or ["error", type name, text]."""
    try:
        r = e.llamar()
    except BaseException as error:
        return ["error", type(error).__name__, str(error)]
    return ["ok", repr(r)]
