"""The profile map: how it is built, cached, and how it answers."""

import sys
from pathlib import PurePosixPath, PureWindowsPath

import pytest

from plataforma import BaseDeCuentas, Registro, Seguridad, en_posix, en_windows

SID = "S-1-5-21-1-2-3-1001"


class Fallo(Exception):
    pass


def _lanza(error):
    def f(*args, **claves):
        raise error

    return f


@pytest.fixture
def windows(habitorio, monkeypatch):
    monkeypatch.setattr(habitorio, "PurePath", PureWindowsPath)
    return habitorio.PerfilesDelEquipo(
        "c:/users", "c:/users/ana", ("c:/users/bob", "c:/windows/system32/config/systemprofile")
    )


@pytest.mark.parametrize(
    "ruta, otra",
    [
        (r"C:\Users\Bob\Documents", True),
        ("C:\\USERS\\BOB\\", True),
        (r"C:\Users\Ana", False),
        (r"C:\Users\Ana\Desktop", False),
        (PureWindowsPath(r"C:\Users\ANA\Desktop"), False),
        (r"C:\Users\Ana2", True),
        (r"C:\Users\Public\Documents", False),
        (r"C:\Users\PUBLIC", False),
        (r"C:\Users\Shared", False),
        (r"C:\Users\Publicas", True),
        (r"C:\Users", False),
        ("C:\\Users\\", False),
        (r"C:\Users\Carla\Music", True),
        (r"C:\Users\Bobby\x", True),
        (r"C:\Windows\System32\config\systemprofile\AppData", True),
        (r"C:\Windows\System32", False),
        (r"D:\Data", False),
        (r"D:\Users\Bob", False),
        ("C:/Users/Ana/../Bob", False),
        (r"\\server\share\Users\Bob", False),
    ],
)
def test_mapa_windows(windows, ruta, otra):
    assert windows.es_de_otra_cuenta(ruta) is otra


def test_mapa_windows_bobby_por_la_carpeta_de_perfiles(habitorio, windows):
    # c:/users/bobby is not inside c:/users/bob: without the profiles-folder
    # rule it is nobody's.
    sin_carpeta = habitorio.PerfilesDelEquipo("", windows.perfil_propio, windows.otros_perfiles)
    assert sin_carpeta.es_de_otra_cuenta(r"C:\Users\Bobby\x") is False
    assert sin_carpeta.es_de_otra_cuenta(r"C:\Users\Bob\x") is True


@pytest.mark.parametrize(
    "ruta, otra",
    [
        ("/home/bob/", True),
        ("/home/bob", True),
        ("/srv/carla/x", True),
        (PurePosixPath("/srv/carla"), True),
        ("/srv/carlos", False),
        ("/srv", False),
        ("/home/shared/x", False),
        ("/home/Shared/x", False),
        ("/home/public", False),
        ("/home/lost+found", True),
        ("/home/bobby", True),
        ("/home", False),
        ("/home/", False),
        ("/tmp/x", False),
        ("/home/ana/x", False),
        ("/home/ANA", False),
        ("home/bob", False),
        ("//home/bob", False),
        ("///home/bob", True),
        ("/home/ana\\..\\bob", True),  # a backslash is part of the name here
    ],
)
def test_mapa_posix(habitorio_posix, ruta, otra):
    mapa = habitorio_posix.PerfilesDelEquipo("/home", "/home/ana", ("/home/bob", "/srv/carla"))
    assert mapa.es_de_otra_cuenta(ruta) is otra


@pytest.mark.parametrize(
    "carpeta, propio, otros, ruta, otra",
    [
        pytest.param("/home", "/home/ana", ("/home/ana", "/home"), "/home/ana/x", False, id="propio-gana"),
        pytest.param("/home", "/home/ana", ("/home/shared/bob",), "/home/shared/bob/x", True, id="otro-gana"),
        pytest.param("/home", "/home/ana", ("/home/shared/bob",), "/home/shared/bo", False, id="compartida"),
        pytest.param("", "/root", ("/home/bob",), "/home/carla", False, id="root-sin-carpeta"),
        pytest.param("", "/root", ("/home/bob",), "/home/bob/x", True, id="root-otros"),
        pytest.param(None, "/root", (), "/home/carla", False, id="carpeta-none"),
        pytest.param("/home", "", (), "/home/ana/x", True, id="propio-vacio"),
        pytest.param("/home", None, (), "/home/ana/x", True, id="propio-none"),
        pytest.param("", "", ("/home/bob",), "/", False, id="hogar-raiz"),
        pytest.param("/home", "/home/ana", ("",), "/etc/x", True, id="otro-vacio-absoluta"),
        pytest.param("/home", "/home/ana", ("",), "/", True, id="otro-vacio-raiz"),
        pytest.param("/home", "/home/ana", ("",), "docs", False, id="otro-vacio-relativa"),
        pytest.param("/home", "/home/ana", ("",), "/home/ana/x", False, id="otro-vacio-propio"),
        pytest.param("/users", "/users/ana", (), "/Users/Shared/x", False, id="mac-shared"),
        pytest.param("/users", "/users/ana", (), "/Users/Guest", True, id="mac-otro"),
        pytest.param("/home", "/home/ana", ["/srv/x"], "/srv/x/y", True, id="otros-lista"),
        pytest.param("/home", "/home/ana", ["/srv/x"], "/srv/y", False, id="otros-lista-sin-nada"),
        pytest.param("/home", "/home/ana", ["/srv/x"], "/home/carla", True, id="otros-lista-y-carpeta"),
        pytest.param("/home", "/home/ana", ("/srv/x", None), "/srv/x/y", True, id="para-en-el-primero"),
    ],
)
def test_mapa_desempates_y_reglas_apagadas(habitorio, carpeta, propio, otros, ruta, otra):
    mapa = habitorio.PerfilesDelEquipo(carpeta, propio, otros)
    assert mapa.es_de_otra_cuenta(ruta=ruta) is otra


# What adding "/" to None says.
SUMA = "unsupported operand"


def _otros_que_fallan_a_mitad():
    # An iterable that raises after its first entry.
    yield "/home/bob"
    raise Fallo("a mitad")


@pytest.mark.parametrize(
    "otros, ruta, error, texto, antes",
    [
        pytest.param((None,), "/srv/x", TypeError, SUMA, None, id="otro-none"),
        pytest.param(("/a", None), "/srv/x", TypeError, SUMA, "/a/x", id="otro-none-tras-uno"),
        pytest.param(("/home/bob", None), "/srv/x", TypeError, SUMA, "/home/bob/x", id="otro-none-tras-bob"),
        pytest.param(5, "/srv/x", TypeError, "not iterable", None, id="otros-no-iterable"),
        pytest.param(_otros_que_fallan_a_mitad, "/srv/x", Fallo, "a mitad", "/home/bob/x", id="a-mitad"),
        pytest.param((), None, TypeError, "NoneType", None, id="ruta-none"),
        pytest.param((), b"/home/bob", TypeError, "bytes", None, id="ruta-bytes"),
    ],
)
def test_mapa_a_mano_errores(habitorio, otros, ruta, error, texto, antes):
    # `otros` may be a function that makes a fresh iterable for each map.
    def mapa():
        return habitorio.PerfilesDelEquipo("/home", "/home/ana", otros() if callable(otros) else otros)

    with pytest.raises(error, match=texto) as fallo:
        mapa().es_de_otra_cuenta(ruta)
    assert type(fallo.value) is error
    # An entry that holds the path answers before the bad one is reached.
    if antes is not None:
        assert mapa().es_de_otra_cuenta(antes) is True


# Ways a host can change what a map's fields read as after it has answered
# once: each is applied to the map (and its class) before the second call.
def _poner(campo, valor):
    return lambda mapa, clase: object.__setattr__(mapa, campo, valor)


def _quitar(campo):
    return lambda mapa, clase: object.__delattr__(mapa, campo)


def _otro_dict(mapa, clase):
    # Same fields, another order, another dict.
    nuevo = {"otros_perfiles": ("/srv/zoe",), "perfil_propio": "/home/ana", "carpeta_perfiles": "/home"}
    object.__setattr__(mapa, "__dict__", nuevo)


def _en_el_dict(mapa, clase):
    mapa.__dict__["otros_perfiles"] = ("/srv/zoe",)


def _propiedad(mapa, clase):
    clase.perfil_propio = property(lambda self: "/home/zoe")


def _valor_de_clase(mapa, clase):
    # A plain class value is hidden by the instance's own attribute.
    clase.perfil_propio = "/home/zoe"


@pytest.mark.parametrize(
    "cambio, ruta, antes, despues",
    [
        pytest.param(_poner("perfil_propio", "/home/zoe"), "/home/zoe/x", True, False, id="propio"),
        pytest.param(_poner("otros_perfiles", ("/srv/zoe",)), "/srv/zoe/x", False, True, id="otros"),
        pytest.param(_poner("carpeta_perfiles", "/srv"), "/srv/zoe/x", False, True, id="carpeta"),
        pytest.param(_quitar("otros_perfiles"), "/srv/kiosco/x", True, False, id="otros-por-defecto"),
        pytest.param(_otro_dict, "/srv/zoe/x", False, True, id="otro-dict"),
        pytest.param(_en_el_dict, "/srv/zoe/x", False, True, id="en-el-dict"),
        pytest.param(_propiedad, "/home/zoe/x", True, False, id="propiedad-de-clase"),
        pytest.param(_valor_de_clase, "/home/zoe/x", True, True, id="valor-de-clase"),
    ],
)
def test_mapa_lee_sus_campos_en_cada_llamada(habitorio, cambio, ruta, antes, despues):
    # A subclass per case, so that changing the class touches no other test.
    clase = type("Mapa", (habitorio.PerfilesDelEquipo,), {})
    mapa = clase("/home", "/home/ana", ("/home/bob", "/srv/kiosco"))
    for _ in range(3):
        assert mapa.es_de_otra_cuenta(ruta) is antes
    cambio(mapa, clase)
    assert mapa.es_de_otra_cuenta(ruta) is despues


class _Campos:
    def __init__(self, carpeta, propio, otros):
        self.carpeta_perfiles = carpeta
        self.perfil_propio = propio
        self.otros_perfiles = otros


class _PropioPorPropiedad(_Campos):
    # A data descriptor of the class wins over the instance's own entry.
    perfil_propio = property(
        lambda self: "/home/zoe", lambda self, valor: vars(self).update(perfil_propio=valor)
    )


class _SinDict:
    __slots__ = ("carpeta_perfiles", "perfil_propio", "otros_perfiles")

    __init__ = _Campos.__init__


@pytest.mark.parametrize(
    "clase, ruta, otra",
    [
        pytest.param(_Campos, "/home/zoe/x", True, id="objeto-llano"),
        pytest.param(_PropioPorPropiedad, "/home/zoe/x", False, id="propiedad"),
        pytest.param(_PropioPorPropiedad, "/home/ana/x", True, id="propiedad-tapa-el-dict"),
        pytest.param(_SinDict, "/home/zoe/x", True, id="sin-dict"),
        pytest.param(_SinDict, "/home/ana/x", False, id="sin-dict-propio"),
    ],
)
def test_metodo_sobre_un_objeto_que_no_es_el_mapa(habitorio, clase, ruta, otra):
    # The method called on any object with the three fields reads them as getattr does.
    objeto = clase("/home", "/home/ana", ("/home/bob",))
    assert habitorio.PerfilesDelEquipo.es_de_otra_cuenta(objeto, ruta) is otra


class _TextoEnNingunSitio(str):
    """A normalised text whose own methods say it starts with nothing and
    equals nothing."""

    def startswith(self, *args):
        return False

    def __eq__(self, otro):
        return False

    __hash__ = str.__hash__


def test_texto_normalizado_de_subclase_pasa_por_sus_metodos(habitorio, monkeypatch):
    # A host's _normalizar that gives a subclass of str: the rules ask the
    # text itself, so it lies in no profile and under no folder.
    mapa = habitorio.PerfilesDelEquipo("/home", "/home/ana", ("/srv/bob",))
    monkeypatch.setattr(habitorio, "_normalizar", lambda ruta: _TextoEnNingunSitio(ruta))
    for ruta in ("/home/ana/x", "/srv/bob/x", "/home/carla"):
        assert mapa.es_de_otra_cuenta(ruta) is False


class _IgualATodo(str):
    def __eq__(self, otro):
        return True

    __hash__ = str.__hash__


class _OtrosQueSeRecorren(tuple):
    def __iter__(self):
        return iter(("/srv/zoe",))


@pytest.mark.parametrize(
    "propio, otros, ruta, otra",
    [
        pytest.param(_IgualATodo("/home/zoe"), ("/home/bob",), "/home/bob/x", False, id="propio"),
        pytest.param("/home/ana", (_IgualATodo("/srv/bob"),), "/tmp/x", True, id="otro"),
        pytest.param(
            "/home/ana", _OtrosQueSeRecorren(("/srv/bob",)), "/srv/zoe/x", True, id="otros-recorridos"
        ),
        pytest.param(
            "/home/ana", _OtrosQueSeRecorren(("/srv/bob",)), "/srv/bob/x", False, id="otros-no-leidos"
        ),
    ],
)
def test_campos_de_subclases_responden_a_su_manera(habitorio, propio, otros, ruta, otra):
    # Fields of subclasses of str and tuple are compared and walked through
    # their own methods: texts whose comparison says every path is them, and
    # a tuple whose iteration gives other entries than it holds.
    mapa = habitorio.PerfilesDelEquipo("/home", propio, otros)
    assert mapa.es_de_otra_cuenta(ruta) is otra


class _CarpetaSinLargo(str):
    """A profiles folder that is true but whose len() is 0."""

    def __len__(self):
        return 0

    def __bool__(self):
        return True


@pytest.mark.parametrize(
    "carpeta, ruta, otra",
    [
        pytest.param("/home", "/home/shared/x", False, id="shared"),
        pytest.param(_CarpetaSinLargo("/home"), "/home/shared/x", True, id="largo-0-corta-tras-la-barra"),
        pytest.param(_CarpetaSinLargo("/home"), "/home/bob/x", True, id="largo-0"),
    ],
)
def test_segmento_bajo_la_carpeta_se_corta_por_su_len(habitorio, carpeta, ruta, otra):
    # The segment below the profiles folder starts len(carpeta) + 1
    # characters in, as the Python rule slices it; a length of 0 is a length
    # like any other (the segment is then "home", no shared folder's name).
    mapa = habitorio.PerfilesDelEquipo(carpeta, "/home/ana", ())
    assert mapa.es_de_otra_cuenta(ruta) is otra


def test_error_de_esta_en_con_el_perfil_propio_sale(habitorio, monkeypatch):
    # The own-profile rule fails; the other rules, which would answer, are not reached.
    def esta_en(texto, carpeta):
        if carpeta == "/home/ana":
            raise Fallo("propio")
        return False

    monkeypatch.setattr(habitorio, "_esta_en", esta_en)
    mapa = habitorio.PerfilesDelEquipo("/home", "/home/ana", ("/srv/bob",))
    with pytest.raises(Fallo, match="propio") as fallo:
        mapa.es_de_otra_cuenta("/home/ana/x")
    assert type(fallo.value) is Fallo


def test_mapa_sin_campo_falla_como_getattr(habitorio):
    mapa = habitorio.PerfilesDelEquipo("/home", "/home/ana", ())
    assert mapa.es_de_otra_cuenta("/home/bob") is True
    object.__delattr__(mapa, "perfil_propio")
    with pytest.raises(AttributeError, match="perfil_propio"):
        mapa.es_de_otra_cuenta("/home/bob")


def test_mapa_de_subclase_que_traduce_sus_campos(habitorio):
    class Mapa(habitorio.PerfilesDelEquipo):
        def __getattribute__(self, nombre):
            valor = super().__getattribute__(nombre)
            return valor.replace("ana", "zoe") if nombre == "perfil_propio" else valor

    mapa = Mapa("/home", "/home/ana", ())
    assert mapa.es_de_otra_cuenta("/home/zoe/x") is False
    assert mapa.es_de_otra_cuenta("/home/ana/x") is True


def test_mapa_cambiado_a_mitad_de_la_llamada(habitorio, monkeypatch):
    # A replaced _esta_en that changes the map between the reads of its fields.
    mapa = habitorio.PerfilesDelEquipo("/home", "/home/ana", ())
    propio = habitorio._esta_en

    def esta_en(texto, carpeta):
        object.__setattr__(mapa, "otros_perfiles", ("/srv/zoe",))
        return propio(texto, carpeta)

    monkeypatch.setattr(habitorio, "_esta_en", esta_en)
    assert mapa.es_de_otra_cuenta("/srv/zoe/x") is True


def _registro():
    return Registro(
        carpeta=r"%SystemDrive%\Perfiles",
        perfiles=[
            ("S-1-5-18", r"%systemroot%\system32\config\systemprofile"),
            ("S-1-5-19", r"C:\Windows\ServiceProfiles\LocalService"),
            (SID, r"C:\Users\Ana.OLD"),
            ("S-1-5-21-1-2-3-1002", r"C:\Users\bob"),
            ("S-1-5-21-1-2-3-1003", r"c:\users\ANA"),
            ("S-1-5-21-1-2-3-1004", "C:\\Users\\Ana\\"),
            ("S-1-5-21-1-2-3-1005", "C:/Users/Bob"),
            ("S-1-5-21-1-2-3-1006", None),
        ],
    )


SERVICIOS = ("c:/windows/system32/config/systemprofile", "c:/windows/serviceprofiles/localservice")


@pytest.mark.parametrize(
    "registro, seguridad, esperado",
    [
        pytest.param(
            _registro,
            lambda: Seguridad(sid=SID),
            ("d:/perfiles", "c:/users/ana", (*SERVICIOS, "c:/users/bob", "c:/users/bob")),
            id="completo",
        ),
        pytest.param(
            _registro,
            lambda: None,
            ("d:/perfiles", "c:/users/ana", (*SERVICIOS, "c:/users/ana.old", "c:/users/bob", "c:/users/bob")),
            id="sin-sid",
        ),
        pytest.param(
            lambda: Registro(carpeta="", perfiles=[("S-1-5-18", r"C:\Users\Ana")]),
            lambda: Seguridad(sid=SID),
            ("c:/users", "c:/users/ana", ()),
            id="carpeta-vacia",
        ),
        pytest.param(
            lambda: Registro(perfiles=[]),
            lambda: Seguridad(sid=SID),
            ("c:/users", "c:/users/ana", ()),
            id="sin-carpeta",
        ),
    ],
)
def test_perfiles_del_equipo_windows(habitorio, monkeypatch, registro, seguridad, esperado):
    monkeypatch.setenv("SystemDrive", "D:")
    monkeypatch.setenv("systemroot", r"C:\Windows")
    reg = registro()
    en_windows(monkeypatch, habitorio, registro=reg, seguridad=seguridad(), hogar=r"C:\Users\Ana")
    mapa = habitorio.perfiles_del_equipo()
    assert mapa == habitorio.PerfilesDelEquipo(*esperado)
    assert type(mapa.otros_perfiles) is tuple
    llamadas = len(reg.llamadas)
    assert habitorio.perfiles_del_equipo() is mapa
    assert len(reg.llamadas) == llamadas


@pytest.mark.parametrize(
    "nombre, hogar, esperado",
    [
        pytest.param(
            "linux",
            "/home/ana",
            ("/home", "/home/ana", ("/home/bob", "/srv/carla", "/srv/carla")),
            id="linux",
        ),
        pytest.param(
            "darwin",
            "/Users/Ana",
            ("/users", "/users/ana", ("/users/pat", "/home/bob", "/home/ana", "/srv/carla", "/srv/carla")),
            id="darwin",
        ),
        pytest.param(
            "linux", "/root", ("", "/root", ("/home/bob", "/home/ana", "/srv/carla", "/srv/carla")), id="root"
        ),
        pytest.param(
            "linux", "/", ("", "", ("/home/bob", "/home/ana", "/srv/carla", "/srv/carla")), id="raiz"
        ),
    ],
)
def test_perfiles_del_equipo_posix(habitorio, monkeypatch, nombre, hogar, esperado):
    cuentas = BaseDeCuentas(
        [
            (0, "/root"),
            (501, "/Users/pat"),
            (1000, "/home/yo"),
            (1001, "/home/Bob/"),
            (1002, "/home/ana"),
            (1003, "/srv/carla"),
            (1004, "/srv/carla"),
            (1005, "/"),
        ]
    )
    en_posix(monkeypatch, habitorio, cuentas, uid=1000, nombre=nombre, hogar=hogar)
    mapa = habitorio.perfiles_del_equipo()
    assert mapa == habitorio.PerfilesDelEquipo(*esperado)
    assert habitorio.perfiles_del_equipo() is mapa and cuentas.llamadas == 1


def test_perfiles_del_equipo_llama_a_la_clase_con_claves(habitorio, monkeypatch):
    en_posix(monkeypatch, habitorio, hogar="/home/ana")
    monkeypatch.setattr(habitorio, "_hogares_de_otras_cuentas_unix", lambda propio: iter(["/A/", "/b"]))
    monkeypatch.setattr(habitorio, "PerfilesDelEquipo", lambda *args, **claves: (args, claves))
    assert habitorio.perfiles_del_equipo() == (
        (),
        {"carpeta_perfiles": "/home", "perfil_propio": "/home/ana", "otros_perfiles": ("/a", "/b")},
    )


class _SinVerdad:
    def __bool__(self):
        raise Fallo("no truth")


def _perfiles_a_medias():
    yield ("S-1", PureWindowsPath("C:/Users/Zoe"))
    raise Fallo("a medias")


def _win(**cambios):
    def preparar(m, mp):
        en_windows(mp, m, registro=Registro(carpeta=r"C:\Users"), seguridad=Seguridad(), hogar=r"D:\Casa\Ana")
        for nombre, valor in cambios.items():
            mp.setattr(m, nombre, valor)

    return preparar


def _posix(cuentas, **cambios):
    def preparar(m, mp):
        en_posix(mp, m, cuentas, hogar="/casa/ana")
        for nombre, valor in cambios.items():
            mp.setattr(m, nombre, valor)

    return preparar


@pytest.mark.parametrize(
    "preparar, esperado",
    [
        *[
            pytest.param(_win(_perfiles_del_registro=fuente), ("d:/casa", "d:/casa/ana"), id=caso)
            for caso, fuente in {
                "registro-oserror": _lanza(OSError(5, "x")),
                "registro-falla": _lanza(Fallo()),
                "registro-tres": lambda: ("C:/x", [], 3),
                "par-largo": lambda: ("C:/x", [("S-1", "C:/b", 3)]),
                "par-none": lambda: ("C:/x", [None]),
                "carpeta-no-ruta": lambda: (5, []),
                "carpeta-sin-verdad": lambda: (_SinVerdad(), []),
                "perfiles-a-medias": lambda: ("C:/x", _perfiles_a_medias()),
            }.items()
        ],
        pytest.param(_win(sid_usuario_actual=_lanza(Fallo())), ("d:/casa", "d:/casa/ana"), id="sid-falla"),
        pytest.param(
            lambda m, mp: (_win()(m, mp), mp.setitem(sys.modules, "winreg", None)),
            ("d:/casa", "d:/casa/ana"),
            id="sin-winreg",
        ),
        pytest.param(_posix(None), ("/casa", "/casa/ana"), id="sin-pwd"),
        pytest.param(_posix(BaseDeCuentas(fallo=PermissionError())), ("/casa", "/casa/ana"), id="getpwall"),
        pytest.param(_posix(BaseDeCuentas(), sys=object()), ("/casa", "/casa/ana"), id="sin-platform"),
    ],
)
def test_perfiles_del_equipo_reserva_y_se_guarda(habitorio, monkeypatch, preparar, esperado):
    preparar(habitorio, monkeypatch)
    mapa = habitorio.perfiles_del_equipo()
    assert mapa == habitorio.PerfilesDelEquipo(*esperado, ())
    assert habitorio.perfiles_del_equipo.cache_info().currsize == 1
    monkeypatch.setattr(habitorio, "_perfiles_del_registro", _lanza(AssertionError("not cached")))
    monkeypatch.setattr(habitorio, "_hogares_de_otras_cuentas_unix", _lanza(AssertionError("not cached")))
    assert habitorio.perfiles_del_equipo() is mapa


class _ParQueSeRecorre(tuple):
    """A tuple subclass that unpacks, as `a, b = par` unpacks it, into what
    its __iter__ gives."""

    def __init__(self, contenido, recorrido):
        self.recorrido = recorrido

    def __new__(cls, contenido, recorrido):
        return super().__new__(cls, contenido)

    def __iter__(self):
        return iter(self.recorrido)


@pytest.mark.parametrize(
    "fuente, esperado",
    [
        pytest.param(
            lambda: _ParQueSeRecorre(("C:/x", []), ("D:/Otra", [])),
            ("d:/otra", "d:/casa/ana", ()),
            id="resultado",
        ),
        pytest.param(
            lambda: ("C:/x", [_ParQueSeRecorre(("S-1", "C:/a"), ("S-2", "C:/Users/Zoe"))]),
            ("c:/x", "d:/casa/ana", ("c:/users/zoe",)),
            id="par",
        ),
    ],
)
def test_perfiles_del_equipo_desempaqueta_como_python(habitorio, monkeypatch, fuente, esperado):
    _win(_perfiles_del_registro=fuente)(habitorio, monkeypatch)
    assert habitorio.perfiles_del_equipo() == habitorio.PerfilesDelEquipo(*esperado)


def _hogar_falla(m, mp):
    en_posix(mp, m, BaseDeCuentas())
    mp.setattr(
        m, "Path", type("Ruta", (PurePosixPath,), {"home": classmethod(_lanza(RuntimeError("no home")))})
    )


@pytest.mark.parametrize(
    "preparar, error",
    [
        pytest.param(_hogar_falla, RuntimeError, id="home"),
        pytest.param(
            _win(_perfiles_del_registro=_lanza(KeyboardInterrupt())),
            KeyboardInterrupt,
            id="interrupcion-windows",
        ),
        pytest.param(_posix(BaseDeCuentas(fallo=SystemExit(2))), SystemExit, id="salida-posix"),
        pytest.param(
            _posix(None, _hogares_de_otras_cuentas_unix=lambda p: [None]), TypeError, id="otro-none"
        ),
        pytest.param(
            _posix(None, _hogares_de_otras_cuentas_unix=lambda p: _otros_que_fallan_a_mitad()),
            Fallo,
            id="otros-fallan-a-mitad",
        ),
        pytest.param(_posix(None, PerfilesDelEquipo=_lanza(Fallo())), Fallo, id="clase-falla"),
        pytest.param(_posix(None, _normalizar=_lanza(Fallo())), Fallo, id="normalizar-falla"),
    ],
)
def test_perfiles_del_equipo_errores_salen_sin_guardarse(habitorio, monkeypatch, preparar, error):
    preparar(habitorio, monkeypatch)
    with pytest.raises(error):
        habitorio.perfiles_del_equipo()
    assert habitorio.perfiles_del_equipo.cache_info().currsize == 0
    monkeypatch.undo()
    en_posix(monkeypatch, habitorio, BaseDeCuentas([(1001, "/home/bob")]), hogar="/home/ana")
    assert habitorio.perfiles_del_equipo() == habitorio.PerfilesDelEquipo(
        "/home", "/home/ana", ("/home/bob",)
    )


@pytest.mark.parametrize("plataforma_", ["win32", "linux"])
def test_perfiles_del_equipo_reserva_que_falla_guarda_el_contexto(habitorio, monkeypatch, plataforma_):
    # The source's error is swallowed, but a failure of the fallback that
    # follows keeps it as its context, as an except block would.
    fuente = Fallo("fuente")

    class Hogar(PurePosixPath):
        @classmethod
        def home(cls):
            return cls("/casa/ana")

        @property
        def parent(self):
            if self.name == "ana" and fuente.__traceback__ is not None:
                raise RuntimeError("sin padre")
            return super().parent

    if plataforma_ == "win32":
        en_windows(monkeypatch, habitorio, reglas=False)
        monkeypatch.setattr(habitorio, "_perfiles_del_registro", _lanza(fuente))
    else:
        en_posix(monkeypatch, habitorio, None)
        monkeypatch.setattr(habitorio, "_hogares_de_otras_cuentas_unix", _lanza(fuente))
    monkeypatch.setattr(habitorio, "Path", Hogar)
    with pytest.raises(RuntimeError) as info:
        habitorio.perfiles_del_equipo()
    assert info.value.__context__ is fuente
    assert sys.exception() is None
    assert habitorio.perfiles_del_equipo.cache_info().currsize == 0


def test_perfiles_del_equipo_guarda_hasta_cache_clear(habitorio):
    mapa = habitorio.perfiles_del_equipo()
    assert habitorio.perfiles_del_equipo() is mapa
    assert all(type(v) is str for v in (mapa.carpeta_perfiles, mapa.perfil_propio, *mapa.otros_perfiles))
    assert type(mapa.otros_perfiles) is tuple
    habitorio.perfiles_del_equipo.cache_clear()
    otro = habitorio.perfiles_del_equipo()
    assert otro == mapa and otro is not mapa
    assert habitorio.perfiles_del_equipo() is otro
