"""Profile sources: the registry's profile list and the account database."""

import gc
import ntpath
import sys
import types
from pathlib import Path

import pytest

from plataforma import (
    ACCESO,
    HKEY_LOCAL_MACHINE,
    LISTA,
    SIN_ARGUMENTOS,
    BaseDeCuentas,
    Registro,
    SistemaOperativo,
    UidCambiante,
    en_posix,
    plataforma,
)

SISTEMA = ("S-1-5-18", r"%systemroot%\system32\config\systemprofile")
ANA = ("S-1-5-21-1-2-3-1001", r"C:\Users\ana")
BOB = ("S-1-5-21-1-2-3-1002", r"C:\Users\bob")
CARLA = ("S-1-5-21-1-2-3-1003", r"D:\Perfiles\carla")


def pares(*perfiles):
    return [(sid, Path(ruta)) for sid, ruta in perfiles]


@pytest.fixture
def registro(habitorio, monkeypatch):
    """Installs a Registro as winreg; os keeps the real environment but Windows
    path rules, so that %VAR% references expand."""

    def instalar(**datos):
        reg = Registro(**datos)
        monkeypatch.setitem(sys.modules, "winreg", reg.modulo())
        monkeypatch.setattr(habitorio, "os", SistemaOperativo(path=ntpath))
        return reg

    monkeypatch.setenv("systemroot", r"C:\Windows")
    return instalar


def test_registro_llama_en_orden_y_cierra_cada_clave(habitorio, registro):
    reg = registro(carpeta=r"C:\Users", perfiles=[SISTEMA, ANA])
    carpeta, perfiles = habitorio._perfiles_del_registro()
    assert carpeta == r"C:\Users" and type(carpeta) is str
    assert perfiles == pares((SISTEMA[0], r"C:\Windows\system32\config\systemprofile"), ANA)
    assert all(type(par) is tuple and type(par[1]) is type(Path()) for par in perfiles)
    assert reg.llamadas == [
        ("OpenKey", (HKEY_LOCAL_MACHINE, LISTA, 0, ACCESO)),
        ("__enter__", LISTA),
        ("QueryValueEx", LISTA, "ProfilesDirectory"),
        ("EnumKey", LISTA, 0),
        ("OpenKey", (LISTA, SISTEMA[0])),
        ("__enter__", SISTEMA[0]),
        ("QueryValueEx", SISTEMA[0], "ProfileImagePath"),
        ("__exit__", SISTEMA[0], SIN_ARGUMENTOS),
        ("EnumKey", LISTA, 1),
        ("OpenKey", (LISTA, ANA[0])),
        ("__enter__", ANA[0]),
        ("QueryValueEx", ANA[0], "ProfileImagePath"),
        ("__exit__", ANA[0], SIN_ARGUMENTOS),
        ("EnumKey", LISTA, 2),
        ("__exit__", LISTA, SIN_ARGUMENTOS),
    ]


def _abiertas_y_cerradas(reg):
    # Keys entered (an __enter__ that raised opened nothing) and keys exited.
    entradas = [
        ll[1] for ll in reg.llamadas if ll[0] == "__enter__" and ("__enter__", ll[1]) not in reg.fallos
    ]
    salidas = [ll[1] for ll in reg.llamadas if ll[0] == "__exit__"]
    return entradas, salidas


NO_ESTA = FileNotFoundError(2, "not found")


@pytest.mark.parametrize(
    "datos, esperado",
    [
        pytest.param(
            dict(fallos={("OpenKey", LISTA): PermissionError(5, "denied")}), (None, []), id="lista-no-abre"
        ),
        pytest.param(
            dict(fallos={("__enter__", LISTA): OSError(6, "bad handle")}), (None, []), id="lista-no-entra"
        ),
        pytest.param(dict(carpeta=None), (None, pares(BOB, ANA, CARLA)), id="sin-ProfilesDirectory"),
        pytest.param(
            dict(fallos={("QueryValueEx", (LISTA, "ProfilesDirectory")): OSError(13, "x")}),
            (None, pares(BOB, ANA, CARLA)),
            id="ProfilesDirectory-ilegible",
        ),
        pytest.param(
            dict(fallos={("EnumKey", 1): OSError(5, "denied")}), (r"C:\Users", pares(BOB)), id="EnumKey-corta"
        ),
        pytest.param(dict(perfiles=[]), (r"C:\Users", []), id="sin-subclaves"),
        pytest.param(
            dict(fallos={("OpenKey", ANA[0]): NO_ESTA}),
            (r"C:\Users", pares(BOB, CARLA)),
            id="subclave-no-abre",
        ),
        pytest.param(
            dict(perfiles=[BOB, (ANA[0], None), CARLA]),
            (r"C:\Users", pares(BOB, CARLA)),
            id="subclave-sin-ProfileImagePath",
        ),
        pytest.param(
            dict(fallos={("__exit__", ANA[0]): OSError(6, "close failed")}),
            (r"C:\Users", pares(BOB, CARLA)),
            id="subclave-no-cierra",
        ),
        pytest.param(
            dict(fallos={("__exit__", LISTA): OSError(6, "close failed")}),
            (r"C:\Users", pares(BOB, ANA, CARLA)),
            id="lista-no-cierra",
        ),
        pytest.param(
            # An __exit__ that swallows the read error leaves no value to list.
            dict(
                fallos={("QueryValueEx", (ANA[0], "ProfileImagePath")): OSError(13, "x")},
                salidas={ANA[0]: lambda *a: True},
            ),
            (r"C:\Users", pares(BOB, CARLA)),
            id="subclave-traga-el-error",
        ),
    ],
)
def test_registro_fallos_de_sistema(habitorio, registro, datos, esperado):
    datos = {"carpeta": r"C:\Users", "perfiles": [BOB, ANA, CARLA], **datos}
    reg = registro(**datos)
    assert habitorio._perfiles_del_registro() == esperado
    entradas, salidas = _abiertas_y_cerradas(reg)
    assert sorted(entradas) == sorted(salidas)


@pytest.mark.parametrize("constante", ["HKEY_LOCAL_MACHINE", "KEY_READ", "KEY_WOW64_64KEY"])
def test_registro_sin_una_constante_de_winreg(habitorio, registro, constante):
    # A winreg without one of the names the profile list is opened with: the
    # AttributeError leaves (it is no OSError), and no key is opened.
    reg = registro(carpeta=r"C:\Users", perfiles=[ANA])
    delattr(sys.modules["winreg"], constante)
    with pytest.raises(AttributeError, match=constante):
        habitorio._perfiles_del_registro()
    assert reg.llamadas == []


def test_registro_oserror_al_construir_un_par_termina_el_recorrido(habitorio, registro, monkeypatch):
    registro(carpeta=r"C:\Users", perfiles=[BOB, ANA, CARLA])

    def ruta(texto):
        if "ana" in texto:
            raise OSError(22, "bad path")
        return Path(texto)

    monkeypatch.setattr(habitorio, "Path", ruta)
    assert habitorio._perfiles_del_registro() == (r"C:\Users", pares(BOB))


class Fallo(Exception):
    pass


class _TextoQueFalla:
    def __str__(self):
        raise Fallo("str")


def _dos_y_un_fallo():
    # A value whose unpacking fails only when it checks for a third item.
    yield r"C:\Users"
    yield 2
    raise Fallo("tercero")


@pytest.mark.parametrize(
    "datos, tipo, subclave",
    [
        pytest.param(
            dict(crudos={(ANA[0], "ProfileImagePath"): (r"C:\Users\ana", 2, 0)}),
            ValueError,
            ANA[0],
            id="valor-de-3",
        ),
        pytest.param(
            dict(crudos={(LISTA, "ProfilesDirectory"): ("C:",)}), ValueError, None, id="carpeta-de-1"
        ),
        pytest.param(
            dict(crudos={(LISTA, "ProfilesDirectory"): _dos_y_un_fallo()}),
            Fallo,
            None,
            id="carpeta-falla-al-final",
        ),
        pytest.param(
            dict(crudos={(LISTA, "ProfilesDirectory"): (_TextoQueFalla(), 2)}),
            Fallo,
            None,
            id="carpeta-sin-texto",
        ),
        pytest.param(dict(fallos={("EnumKey", 1): Fallo("enum")}), Fallo, None, id="EnumKey"),
        pytest.param(dict(fallos={("OpenKey", ANA[0]): Fallo("open")}), Fallo, None, id="OpenKey-subclave"),
        pytest.param(dict(fallos={("__exit__", ANA[0]): Fallo("exit")}), Fallo, ANA[0], id="exit-subclave"),
        pytest.param(dict(fallos={("__exit__", LISTA): Fallo("exit")}), Fallo, None, id="exit-lista"),
        pytest.param(
            dict(fallos={("QueryValueEx", (ANA[0], "ProfileImagePath")): KeyboardInterrupt()}),
            KeyboardInterrupt,
            ANA[0],
            id="interrupcion",
        ),
    ],
)
def test_registro_otras_excepciones_salen_tras_cerrar_las_claves(habitorio, registro, datos, tipo, subclave):
    reg = registro(carpeta=r"C:\Users", perfiles=[BOB, ANA, CARLA], **datos)
    with pytest.raises(tipo) as info:
        habitorio._perfiles_del_registro()
    error = info.value
    salidas = {ll[1]: ll[2] for ll in reg.llamadas if ll[0] == "__exit__"}
    vieron = [LISTA] if ("__exit__", LISTA) not in reg.fallos else []
    if subclave is not None and ("__exit__", subclave) not in reg.fallos:
        vieron.append(subclave)
    for clave in vieron:
        # That key's exit saw the very exception that leaves the call.
        tipo_visto, valor, traza = salidas[clave]
        assert tipo_visto is tipo and valor is error
        # An error raised by a stand-in's Python code has a traceback by then,
        # and __exit__ gets it; one the module raised itself has none yet.
        if tipo is ValueError:
            assert traza is None
        else:
            assert _en_la_traza(traza, error)
    entradas, cerradas = _abiertas_y_cerradas(reg)
    assert sorted(entradas) == sorted(cerradas)
    if ("__exit__", LISTA) not in reg.fallos:
        assert ("OpenKey", (LISTA, CARLA[0])) not in reg.llamadas  # the scan stopped there


@pytest.mark.parametrize("crudo", [(), ("C:",), ["C:"]], ids=["vacio", "uno", "lista-de-uno"])
def test_registro_valor_corto_falla_como_el_desempaquetado(habitorio, registro, crudo):
    registro(carpeta=r"C:\Users", crudos={(LISTA, "ProfilesDirectory"): crudo})
    with pytest.raises(ValueError) as nuestro:
        habitorio._perfiles_del_registro()
    with pytest.raises(ValueError) as python:
        valor, tipo = crudo
    assert str(nuestro.value) == str(python.value)


def test_registro_error_que_sale_no_gasta_referencias_de_su_clase(habitorio, registro):
    # The exception that leaves through the with block's __exit__ keeps its
    # class alive: each call hands __exit__ the class without using up a
    # reference to it (a few calls would otherwise free a class of the host).
    class Propio(Exception):
        pass

    registro(carpeta=r"C:\Users", perfiles=[BOB, ANA], fallos={("EnumKey", 1): Propio}, anotar=False)
    gc.collect()
    antes = sys.getrefcount(Propio)
    for _ in range(3):
        with pytest.raises(Propio):
            habitorio._perfiles_del_registro()
    gc.collect()
    assert sys.getrefcount(Propio) == antes


def _en_la_traza(traza, error):
    tb = error.__traceback__
    while tb is not None:
        if tb is traza:
            return True
        tb = tb.tb_next
    return False


def test_registro_error_en_exit_encadena_el_de_la_lectura(habitorio, registro):
    leido = OSError(13, "read")
    cerrado = Fallo("close")
    reg = registro(
        carpeta=r"C:\Users",
        perfiles=[ANA],
        fallos={("QueryValueEx", (ANA[0], "ProfileImagePath")): leido, ("__exit__", ANA[0]): cerrado},
    )
    antes = sys.getrefcount(leido)
    with pytest.raises(Fallo) as info:
        habitorio._perfiles_del_registro()
    assert info.value is cerrado and cerrado.__context__ is leido
    # Once the chain, the stand-in's record and the frames of its __exit__ let
    # go of the read error, it has exactly the references it had before.
    cerrado.__context__ = None
    cerrado.__traceback__ = leido.__traceback__ = None
    reg.llamadas.clear()
    del info
    assert sys.getrefcount(leido) == antes


class SinProtocolo:
    """Has __enter__ and __exit__ only as attributes of the instance, which
    the with statement does not look at."""

    def __init__(self, clave):
        self.__enter__ = lambda: clave
        self.__exit__ = lambda *a: None


class SinSalida:
    def __init__(self, clave):
        self.clave = clave
        self.__exit__ = lambda *a: None

    def __enter__(self):
        return self.clave


class Enlazado:
    """__enter__ and __exit__ as class attributes of every kind: a static
    method and a callable object, bound (or not) as the statement binds them."""

    def __init__(self, clave, vistos):
        self.clave = clave
        Enlazado.vistos = vistos

    @staticmethod
    def __enter__():
        return Enlazado.clave_actual

    class __exit__:
        def __call__(self, *a):
            Enlazado.vistos.append(a)

    __exit__ = __exit__()


@pytest.mark.parametrize(
    "clase, mensaje",
    [
        (SinProtocolo, "'SinProtocolo' object does not support the context manager protocol"),
        (
            SinSalida,
            "'SinSalida' object does not support the context manager protocol (missed __exit__ method)",
        ),
    ],
)
@pytest.mark.parametrize("donde", ["lista", "subclave"])
def test_registro_clave_sin_protocolo_with(habitorio, registro, monkeypatch, clase, mensaje, donde):
    reg = registro(carpeta=r"C:\Users", perfiles=[ANA])
    original = reg.OpenKey

    def abrir(*args):
        clave = original(*args)
        es_lista = len(args) == 4
        if es_lista == (donde == "lista"):
            return clase(clave.__enter__())
        return clave

    monkeypatch.setattr(sys.modules["winreg"], "OpenKey", abrir)
    with pytest.raises(TypeError) as info:
        habitorio._perfiles_del_registro()
    assert type(info.value) is TypeError and str(info.value) == mensaje
    # With the list key refused, nothing was read; with a subkey refused, the
    # list key was still closed on the way out.
    leidos = [ll for ll in reg.llamadas if ll[0] == "QueryValueEx"]
    if donde == "lista":
        assert leidos == []
    else:
        assert reg.llamadas[-1][:2] == ("__exit__", LISTA)


def test_registro_metodos_del_with_se_enlazan_como_en_la_sentencia(habitorio, registro, monkeypatch):
    reg = registro(carpeta=r"C:\Users", perfiles=[ANA])
    original = reg.OpenKey
    vistos = []

    def abrir(*args):
        clave = original(*args)
        Enlazado.clave_actual = clave.__enter__()
        return Enlazado(clave, vistos)

    monkeypatch.setattr(sys.modules["winreg"], "OpenKey", abrir)
    assert habitorio._perfiles_del_registro() == (r"C:\Users", pares(ANA))
    # The callable object is no descriptor: it gets the three arguments alone.
    assert vistos == [SIN_ARGUMENTOS, SIN_ARGUMENTOS]


def test_registro_exit_que_relanza_no_hace_ciclo(habitorio, registro):
    def relanzar(tipo, valor, traza):
        raise valor

    registro(
        carpeta=r"C:\Users",
        perfiles=[ANA],
        crudos={(ANA[0], "ProfileImagePath"): ()},
        salidas={ANA[0]: relanzar},
    )
    with pytest.raises(ValueError) as info:
        habitorio._perfiles_del_registro()
    assert info.value.__context__ is not info.value


@pytest.mark.parametrize(
    "valor, esperado",
    [
        pytest.param(42, "42", id="numero"),
        pytest.param(r"%PERFILES_PRUEBA%\x", r"E:\perfiles\x", id="variable"),
        pytest.param(r"%NO_DEFINIDA_PRUEBA%\x", r"%NO_DEFINIDA_PRUEBA%\x", id="sin-definir"),
        pytest.param(
            type("Texto", (str,), {"__str__": lambda s: "otro"})("C:"), "otro", id="subclase-de-str"
        ),
    ],
)
def test_registro_valores_pasan_por_str_y_expandvars(habitorio, registro, monkeypatch, valor, esperado):
    monkeypatch.setenv("PERFILES_PRUEBA", r"E:\perfiles")
    monkeypatch.delenv("NO_DEFINIDA_PRUEBA", raising=False)
    registro(carpeta=valor, perfiles=[("S-1-5-20", valor)])
    carpeta, perfiles = habitorio._perfiles_del_registro()
    assert carpeta == esperado and type(carpeta) is str
    assert perfiles == [("S-1-5-20", Path(esperado))]


def test_registro_usa_os_del_modulo(habitorio, registro, monkeypatch):
    registro(carpeta="c", perfiles=[("S-1-5-20", "r")])
    vistos = []

    def expandvars(texto):
        vistos.append(texto)
        return texto.upper()

    monkeypatch.setattr(
        habitorio, "os", types.SimpleNamespace(path=types.SimpleNamespace(expandvars=expandvars))
    )
    assert habitorio._perfiles_del_registro() == ("C", [("S-1-5-20", Path("R"))])
    assert vistos == ["c", "r"]


def test_fuentes_sin_su_modulo_de_plataforma(habitorio, monkeypatch):
    monkeypatch.setitem(sys.modules, "winreg", None)
    with pytest.raises(ModuleNotFoundError):
        habitorio._perfiles_del_registro()
    monkeypatch.setattr(habitorio, "sys", plataforma("win32"))
    monkeypatch.setitem(sys.modules, "pwd", None)
    with pytest.raises(ModuleNotFoundError):
        habitorio._hogares_de_otras_cuentas_unix(Path("/home/ana"))


# Each row: platform, the account's uid and home, and whether it is listed
# for a running account of uid 1000 whose home is /home/ana.
CUENTAS = [
    ("linux", 999, "/home/sys", False),
    ("linux", 1000, "/home/yo", False),
    ("linux", 1001, "/home/bob", True),
    ("linux", 60000, "/nonexistent/x", True),
    ("linux", 65534, "/home/nadie", True),
    ("linux", 500, "/Users/mac", False),
    ("darwin", 499, "/Users/sys", False),
    ("darwin", 500, "/Users/pat", True),
    ("darwin", 501, "/Users/luz", True),
    ("linux", 1001, "", False),
    ("linux", 1001, None, False),
    ("linux", 1001, "home/bob", False),
    ("linux", 1001, "~bob", False),
    ("linux", 1001, "/var/empty", False),
    ("linux", 1001, "/dev/null", False),
    ("linux", 1001, "/nonexistent", False),
    ("linux", 1001, "/var/empty/", True),
    ("linux", 1001, "/dev/null/", True),
    ("linux", 1001, "/nonexistent/", True),
    ("linux", 1001, "/home/ana/", False),
    ("linux", 1001, "/HOME//Ana/.", False),
    ("linux", 1001, "/home/ana/x", True),
    ("linux", 1001, "/home/anabel", True),
    ("linux", 1001, "/", False),
    ("linux", 1001, "//", False),
    ("linux", 1001, "///", False),
    # The filesystem root is recognised after normalisation, however it is spelt.
    ("linux", 1001, "/.", False),
    ("linux", 1001, "/./", False),
    ("linux", 1001, "//.", False),
    ("linux", 1001, "/./.", False),
    ("linux", 1001, "/..", True),
    ("linux", 1001, "//srv", True),
]


@pytest.mark.parametrize("nombre, uid, hogar, listada", CUENTAS)
def test_hogares_reglas_de_cuenta(habitorio, monkeypatch, nombre, uid, hogar, listada):
    en_posix(monkeypatch, habitorio, BaseDeCuentas([(uid, hogar)]), uid=1000, nombre=nombre)
    assert habitorio._hogares_de_otras_cuentas_unix(Path("/home/ana")) == ([Path(hogar)] if listada else [])


class _Hogar(str):
    pass


class _HogarSinRaiz(str):
    """A home whose own startswith denies it starts with anything."""

    def startswith(self, *args):
        return False


@pytest.mark.parametrize(
    "hogar, listada",
    [
        (_Hogar("/home/bob"), True),
        (_Hogar("home/bob"), False),
        (_Hogar("/dev/null"), False),
        (_Hogar("/"), False),
        (_Hogar("/home/ana/"), False),
        (_HogarSinRaiz("/home/bob"), False),
    ],
)
def test_hogares_de_una_subclase_de_str(habitorio, monkeypatch, hogar, listada):
    # The tests of the home text ask the text itself, as the rules are written.
    en_posix(monkeypatch, habitorio, BaseDeCuentas([(1001, hogar)]), uid=1000)
    assert habitorio._hogares_de_otras_cuentas_unix("/home/ana") == ([Path(hogar)] if listada else [])


def test_hogares_orden_duplicados_y_texto_original(habitorio, monkeypatch):
    cuentas = BaseDeCuentas(
        [(1003, "/srv/Zoe/"), (1001, "/home/Bob"), (1002, "/home/Bob"), (1004, "/home/ANA")]
    )
    en_posix(monkeypatch, habitorio, cuentas, uid=1000)
    hogares = habitorio._hogares_de_otras_cuentas_unix("/home/ana/")
    assert hogares == [Path("/srv/Zoe/"), Path("/home/Bob"), Path("/home/Bob")]
    assert all(type(h) is type(Path()) for h in hogares)
    assert habitorio._hogares_de_otras_cuentas_unix(propio=Path("/srv/zoe")) == [
        Path("/home/Bob"),
        Path("/home/Bob"),
        Path("/home/ANA"),
    ]


def test_hogares_normaliza_solo_lo_que_pasa_las_pruebas_de_texto(habitorio, monkeypatch):
    filas = [(uid, hogar) for nombre, uid, hogar, _ in CUENTAS if nombre == "linux"]
    sistema = en_posix(monkeypatch, habitorio, BaseDeCuentas(filas), uid=1000)
    normalizar = habitorio._normalizar
    vistos = []

    def grabar(ruta):
        vistos.append(ruta)
        return normalizar(ruta)

    monkeypatch.setattr(habitorio, "_normalizar", grabar)
    habitorio._hogares_de_otras_cuentas_unix("/home/ana")
    pasan = [
        hogar
        for uid, hogar in filas
        if uid >= 1000
        and uid != 1000
        and hogar
        and hogar.startswith("/")
        and hogar not in ("/var/empty", "/dev/null", "/nonexistent")
    ]
    assert vistos == ["/home/ana", *pasan]
    # The running account's uid is asked anew for every entry past the threshold.
    assert sistema.consultas_uid == sum(1 for uid, _ in filas if uid >= 1000)


class _HogarQueNoSeCompara(str):
    def __eq__(self, otro):
        raise Fallo("eq")

    __hash__ = str.__hash__


@pytest.mark.parametrize(
    "cuentas, uid, error",
    [
        pytest.param(
            BaseDeCuentas([(1001, "/home/bob")]), PermissionError("uid"), PermissionError, id="getuid"
        ),
        pytest.param(
            BaseDeCuentas([(1001, _HogarQueNoSeCompara("/home/bob")), (1002, "/home/carla")]),
            1000,
            Fallo,
            id="hogar-que-no-se-compara",
        ),
        # An entry's error ends the walk before the next entry is read.
        pytest.param(
            BaseDeCuentas([("x", "/home/bob"), (1002, "/home/carla")]), 1000, TypeError, id="uid-raro"
        ),
        pytest.param(BaseDeCuentas(fallo=KeyError("db")), 1000, KeyError, id="getpwall"),
        # Raised by the iterator getpwall() returns, after an entry that is listed.
        pytest.param(
            BaseDeCuentas([(1001, "/home/bob")], fallo=KeyError("db"), a_medias=True),
            1000,
            KeyError,
            id="a-medias",
        ),
    ],
)
def test_hogares_errores_salen(habitorio, monkeypatch, cuentas, uid, error):
    en_posix(monkeypatch, habitorio, cuentas, uid=uid)
    with pytest.raises(error) as info:
        habitorio._hogares_de_otras_cuentas_unix("/home/ana")
    assert type(info.value) is error


class _PlataformaQueFalla:
    def __eq__(self, otro):
        raise Fallo("platform")


def test_hogares_plataforma_que_falla_sale(habitorio, monkeypatch):
    # The lowest uid is read through sys.platform; an error there ends the call.
    en_posix(monkeypatch, habitorio, BaseDeCuentas([(1001, "/home/bob")]))
    monkeypatch.setattr(habitorio, "sys", plataforma(_PlataformaQueFalla()))
    with pytest.raises(Fallo, match="platform"):
        habitorio._hogares_de_otras_cuentas_unix("/home/ana")


@pytest.mark.parametrize(
    "uids, propio, listada",
    [
        # The running account is told by the second read of pw_uid.
        pytest.param((1500, 1000), 1000, False, id="segunda-es-la-propia"),
        pytest.param((1000, 1500), 1000, True, id="primera-es-la-propia"),
    ],
)
def test_hogares_compara_la_segunda_lectura_del_uid(habitorio, monkeypatch, uids, propio, listada):
    cuenta = UidCambiante(uids, "/home/bob")
    en_posix(monkeypatch, habitorio, BaseDeCuentas([cuenta]), uid=propio)
    assert habitorio._hogares_de_otras_cuentas_unix("/home/ana") == ([Path("/home/bob")] if listada else [])
    assert cuenta.lecturas == 2
