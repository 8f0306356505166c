"""Stand-ins for the platform services habitorio reaches at call time.

The Windows services (winreg, win32api, win32security) do not exist on this
machine, and the POSIX ones (pwd, os.getuid) answer for the real machine; the
classes here play them from data a test gives, record every call with its
arguments, and fail on request at a chosen place.  `en_windows` and `en_posix`
install them in sys.modules and in the module namespace through monkeypatch;
the reliability scenarios (escenarios.py) use them too, recording nothing.
"""

import ntpath
import os
import sys
import types
import weakref
from pathlib import PurePosixPath, PureWindowsPath

LISTA = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"

# Distinct values; the two access bits overlap on purpose, so that only a
# bitwise or of them (not a sum, not an exclusive or) gives ACCESO.
HKEY_LOCAL_MACHINE = 0x80000002
KEY_READ = 0x20019
KEY_WOW64_64KEY = 0x0119
ACCESO = KEY_READ | KEY_WOW64_64KEY
assert ACCESO not in (KEY_READ + KEY_WOW64_64KEY, KEY_READ ^ KEY_WOW64_64KEY)

SIN_ARGUMENTOS = (None, None, None)


class SinAnotar:
    """Stands for a stand-in's record of calls and keeps none: for the leak and
    allocation tests, where a growing record would itself look like a leak."""

    def append(self, _):
        pass

    def __len__(self):
        return 0


def _fallar(fallos, donde):
    error = fallos.get(donde)
    if error is not None:
        raise error


class Manija:
    """What a key's __enter__ hands back: the open key the calls receive."""

    def __init__(self, nombre):
        self.nombre = nombre

    def __repr__(self):
        return f"Manija({self.nombre!r})"


class ClaveAbierta:
    """What OpenKey returns: a context manager, as the real key object is."""

    def __init__(self, registro, nombre):
        self.registro = registro
        self.nombre = nombre

    def __enter__(self):
        self.registro.llamadas.append(("__enter__", self.nombre))
        _fallar(self.registro.fallos, ("__enter__", self.nombre))
        return Manija(self.nombre)

    def __exit__(self, tipo, valor, traza):
        self.registro.llamadas.append(("__exit__", self.nombre, (tipo, valor, traza)))
        _fallar(self.registro.fallos, ("__exit__", self.nombre))
        accion = self.registro.salidas.get(self.nombre)
        return accion(tipo, valor, traza) if accion else None


class Registro:
    """The profile list key and its subkeys.

    `carpeta` is the ProfilesDirectory value (absent when None); `perfiles`
    the subkeys in enumeration order, as (name, ProfileImagePath value or
    None for no value).  Every value is returned as (value, 2) unless
    `crudos[(key, value name)]` gives the whole QueryValueEx result.
    `fallos[(operation, where)]` is raised at that point: ("OpenKey", key),
    ("__enter__", key), ("QueryValueEx", (key, value name)), ("EnumKey",
    index), ("__exit__", key); an exception class there is raised anew on each
    call.  `salidas[key]` is called with the exit's arguments and its result
    returned by __exit__.  Keys are named by their text: LISTA for the profile
    list, the subkey name for a profile.  Without `anotar` no call is recorded.
    """

    def __init__(self, carpeta=None, perfiles=(), fallos=None, crudos=None, salidas=None, anotar=True):
        self.valores = {LISTA: {} if carpeta is None else {"ProfilesDirectory": carpeta}}
        self.subclaves = []
        for nombre, ruta in perfiles:
            self.subclaves.append(nombre)
            self.valores[nombre] = {} if ruta is None else {"ProfileImagePath": ruta}
        self.fallos = dict(fallos or {})
        self.crudos = dict(crudos or {})
        self.salidas = dict(salidas or {})
        self.llamadas = [] if anotar else SinAnotar()

    def modulo(self):
        m = types.ModuleType("winreg")
        m.HKEY_LOCAL_MACHINE = HKEY_LOCAL_MACHINE
        m.KEY_READ = KEY_READ
        m.KEY_WOW64_64KEY = KEY_WOW64_64KEY
        m.OpenKey = self.OpenKey
        m.QueryValueEx = self.QueryValueEx
        m.EnumKey = self.EnumKey
        return m

    def OpenKey(self, *args):
        if args and isinstance(args[0], Manija):
            self.llamadas.append(("OpenKey", (args[0].nombre, *args[1:])))
            if len(args) != 2 or args[0].nombre != LISTA:
                raise TypeError(f"OpenKey{args!r}: unexpected subkey call")
            nombre = args[1]
            if nombre not in self.valores:
                raise FileNotFoundError(2, "The system cannot find the file specified")
        else:
            self.llamadas.append(("OpenKey", args))
            if len(args) != 4 or args[0] != HKEY_LOCAL_MACHINE or args[1] != LISTA:
                raise FileNotFoundError(2, "The system cannot find the file specified")
            nombre = LISTA
        _fallar(self.fallos, ("OpenKey", nombre))
        return ClaveAbierta(self, nombre)

    def QueryValueEx(self, clave, valor):
        if not isinstance(clave, Manija):
            raise TypeError(f"QueryValueEx: {clave!r} is not an open key")
        self.llamadas.append(("QueryValueEx", clave.nombre, valor))
        _fallar(self.fallos, ("QueryValueEx", (clave.nombre, valor)))
        if (clave.nombre, valor) in self.crudos:
            return self.crudos[(clave.nombre, valor)]
        try:
            return (self.valores[clave.nombre][valor], 2)
        except KeyError:
            raise FileNotFoundError(2, "The system cannot find the file specified") from None

    def EnumKey(self, clave, indice):
        if not isinstance(clave, Manija):
            raise TypeError(f"EnumKey: {clave!r} is not an open key")
        self.llamadas.append(("EnumKey", clave.nombre, indice))
        _fallar(self.fallos, ("EnumKey", indice))
        if indice >= len(self.subclaves):
            raise OSError(22, "No more data is available")
        return self.subclaves[indice]


class Token:
    """An access token; its release is observable through a weak reference
    (the call records name it by number, so they do not keep it alive)."""

    def __init__(self, numero):
        self.numero = numero

    def __repr__(self):
        return f"Token({self.numero})"


class Seguridad:
    """win32api and win32security for the token query of the running user.

    `fallos[name]` is raised by the call of that name; `ausentes` names
    attributes that the modules lack; `informacion` replaces the result of
    GetTokenInformation (a wrong shape, say).  Without `anotar` neither the
    calls nor the tokens are recorded.
    """

    PROCESO = -1  # the pseudo-handle of the own process
    TOKEN_QUERY = 8
    TokenUser = 1

    def __init__(
        self,
        sid="S-1-5-21-1004336348-1177238915-682003330-1001",
        fallos=None,
        ausentes=(),
        informacion=None,
        anotar=True,
    ):
        self.sid = sid
        self.fallos = dict(fallos or {})
        self.ausentes = set(ausentes)
        self.informacion = informacion
        self.llamadas = [] if anotar else SinAnotar()
        # Weak references to every token handed out.
        self.tokens = [] if anotar else SinAnotar()

    def _entrar(self, nombre, *args):
        self.llamadas.append((nombre, args))
        _fallar(self.fallos, nombre)

    def GetCurrentProcess(self):
        self._entrar("GetCurrentProcess")
        return self.PROCESO

    def OpenProcessToken(self, proceso, acceso):
        self._entrar("OpenProcessToken", proceso, acceso)
        token = Token(len(self.tokens))
        self.tokens.append(weakref.ref(token))
        return token

    def GetTokenInformation(self, token, clase):
        self._entrar("GetTokenInformation", f"token {getattr(token, 'numero', token)!r}", clase)
        if self.informacion is not None:
            return self.informacion
        return (("PySID", self.sid), 0)

    def ConvertSidToStringSid(self, sid):
        self._entrar("ConvertSidToStringSid", sid)
        return sid[1]

    def modulos(self):
        api = types.ModuleType("win32api")
        seguridad = types.ModuleType("win32security")
        for modulo, nombres in (
            (api, ["GetCurrentProcess"]),
            (
                seguridad,
                [
                    "OpenProcessToken",
                    "GetTokenInformation",
                    "ConvertSidToStringSid",
                    "TOKEN_QUERY",
                    "TokenUser",
                ],
            ),
        ):
            for nombre in nombres:
                if nombre not in self.ausentes:
                    setattr(modulo, nombre, getattr(self, nombre))
        return api, seguridad


def entrada(uid, hogar):
    """One account database entry (only the two fields the module reads)."""
    return types.SimpleNamespace(pw_uid=uid, pw_dir=hogar, pw_name=f"u{uid}")


class UidCambiante:
    """An entry whose pw_uid gives the next of `uids` at each read, and counts
    the reads."""

    def __init__(self, uids, hogar):
        self._uids = iter(uids)
        self.pw_dir = hogar
        self.lecturas = 0

    @property
    def pw_uid(self):
        self.lecturas += 1
        return next(self._uids)


class BaseDeCuentas:
    """pwd: getpwall() lists `cuentas`, given as (uid, home) pairs or as
    entries.  `fallo` is raised by getpwall() itself; with `a_medias` it is
    raised instead by the iterator getpwall() returns, after the entries."""

    def __init__(self, cuentas=(), fallo=None, a_medias=False):
        self.entradas = [entrada(*c) if isinstance(c, tuple) else c for c in cuentas]
        self.fallo = fallo
        self.a_medias = a_medias
        self.llamadas = 0

    def getpwall(self):
        self.llamadas += 1
        if self.fallo is not None and self.a_medias:
            return self._hasta_el_fallo()
        if self.fallo is not None:
            raise self.fallo
        return list(self.entradas)

    def _hasta_el_fallo(self):
        yield from self.entradas
        raise self.fallo

    def modulo(self):
        m = types.ModuleType("pwd")
        m.getpwall = self.getpwall
        return m


class SistemaOperativo(types.SimpleNamespace):
    """Stands for `os` in the module: getuid() answers `uid` (or raises it if
    it is an exception) and counts its calls; `path` is ntpath or posixpath."""

    def __init__(self, uid=1000, path=os.path):
        super().__init__(path=path, environ=os.environ, consultas_uid=0)
        self._uid = uid

    def getuid(self):
        self.consultas_uid += 1
        if isinstance(self._uid, BaseException):
            raise self._uid
        return self._uid


def con_hogar(base, hogar):
    """A pure path class of family `base` whose home() is `hogar`; the
    module's Path, so that Path.home() and Path(text) agree on the rules."""
    return type("Ruta", (base,), {"home": classmethod(lambda cls: cls(hogar))})


def plataforma(nombre):
    return types.SimpleNamespace(platform=nombre)


def en_windows(monkeypatch, modulo, registro=None, seguridad=None, hogar=None, reglas=True):
    """Makes `modulo` see Windows: sys.platform "win32", winreg from
    `registro`, the token API from `seguridad` (missing when None), os.path
    with Windows rules, and, with `hogar`, a Path whose home() is there.
    `reglas` also makes PurePath follow Windows rules."""
    monkeypatch.setattr(modulo, "sys", plataforma("win32"))
    monkeypatch.setattr(modulo, "os", SistemaOperativo(path=ntpath))
    if reglas:
        monkeypatch.setattr(modulo, "PurePath", PureWindowsPath)
    if registro is not None:
        monkeypatch.setitem(sys.modules, "winreg", registro.modulo())
    else:
        monkeypatch.setitem(sys.modules, "winreg", None)
    if seguridad is not None:
        api, seg = seguridad.modulos()
        monkeypatch.setitem(sys.modules, "win32api", api)
        monkeypatch.setitem(sys.modules, "win32security", seg)
    else:
        monkeypatch.setitem(sys.modules, "win32api", None)
        monkeypatch.setitem(sys.modules, "win32security", None)
    if hogar is not None:
        monkeypatch.setattr(modulo, "Path", con_hogar(PureWindowsPath, hogar))


def en_posix(monkeypatch, modulo, cuentas=None, uid=1000, nombre="linux", hogar=None):
    """Makes `modulo` see a POSIX system named `nombre`: pwd from `cuentas`
    (a BaseDeCuentas; missing when None), os.getuid() answering `uid`, and,
    with `hogar`, a Path whose home() is there.  Returns the os stand-in."""
    monkeypatch.setattr(modulo, "sys", plataforma(nombre))
    if os.name == "nt":
        # The host's own PurePath follows its rules, not those of the system stood for.
        monkeypatch.setattr(modulo, "PurePath", PurePosixPath)
    sistema = SistemaOperativo(uid=uid)
    monkeypatch.setattr(modulo, "os", sistema)
    monkeypatch.setitem(sys.modules, "pwd", cuentas.modulo() if cuentas is not None else None)
    if hogar is not None:
        monkeypatch.setattr(modulo, "Path", con_hogar(PurePosixPath, hogar))
    return sistema
