"""Path normalisation and containment: the normalised text _normalizar gives
for POSIX and for Windows rules, the containment test _esta_en, what happens
with input pathlib rejects, and that a PurePath bound in the module is what
decides the rules."""

import os
import pathlib
import sys
from pathlib import Path, PurePath, PurePosixPath, PureWindowsPath

import pytest


def pathlib_dice(clase, ruta):
    """What the module promises: its PurePath, as_posix, casefold, rstrip."""
    return clase(ruta).as_posix().casefold().rstrip("/")


@pytest.fixture
def windows(habitorio, monkeypatch):
    monkeypatch.setattr(habitorio, "PurePath", PureWindowsPath)
    return habitorio


@pytest.mark.parametrize(
    "ruta, esperado",
    [
        ("/home/Ana/", "/home/ana"),
        ("/home/Ana", "/home/ana"),
        ("/home//ana/.", "/home/ana"),
        ("/home//ana/./docs", "/home/ana/docs"),
        ("/", ""),
        ("///", ""),
        ("", "."),
        (".", "."),
        ("./", "."),
        ("docs/", "docs"),
        ("./docs/./", "docs"),
        ("a/../b", "a/../b"),
        ("../x", "../x"),
        ("//server/x", "//server/x"),
        ("//", ""),
        ("///server/x", "/server/x"),
        ("////a//b", "/a/b"),
        ("C:\\Users\\Ana", "c:\\users\\ana"),
        ("/home/STRASSE/Straße", "/home/strasse/strasse"),
        ("/srv/ﬃ/\u212a", "/srv/ffi/k"),
        ("/home/ΣΟΦΙΑ/ς", "/home/σοφια/σ"),
        ("/x/İ", "/x/i\u0307"),
        ("/nul\x00/x/", "/nul\x00/x"),
        ("/lone/\udc80/", "/lone/\udc80"),
        ("/home/foo. /bar ", "/home/foo. /bar "),
        # Texts whose characters take two bytes each, folded and not.
        ("/home/ŁÓDŹ//x/", "/home/łódź/x"),
        ("/home/łódź/./", "/home/łódź"),
    ],
)
def test_posix(habitorio_posix, ruta, esperado):
    assert habitorio_posix._normalizar(ruta) == esperado


@pytest.mark.parametrize(
    "ruta, esperado",
    [
        ("C:\\Users\\Ana\\", "c:/users/ana"),
        ("C:/Users\\Bob/", "c:/users/bob"),
        ("C:/Users/Ana/../Bob", "c:/users/ana/../bob"),
        ("C:\\", "c:"),
        ("C:", "c:"),
        ("c:/users/ana/", "c:/users/ana"),
        ("C:foo\\Bar", "c:foo/bar"),
        ("C:..", "c:.."),
        ("\\", ""),
        ("\\Windows\\", "/windows"),
        ("//Server/Share/Dir", "//server/share/dir"),
        ("\\\\Server\\Share\\Dir", "//server/share/dir"),
        ("\\\\Server\\Share", "//server/share"),
        ("\\\\srv", "//srv"),
        ("\\\\?\\C:\\X", "//?/c:/x"),
        ("\\\\.\\PhysicalDrive0", "//./physicaldrive0"),
        ("\\\\?\\UNC\\Srv\\Sh\\x", "//?/unc/srv/sh/x"),
        ("//?/unc/srv/sh", "//?/unc/srv/sh"),
        ("./C:foo", "./c:foo"),
        ("./ß:x", "./ss:x"),
        ("ß:x", "ss:x"),
        ("Ordner. \\Datei ", "ordner. /datei "),
        ("a/./b//c/", "a/b/c"),
        ("", "."),
        ("C:\\Users\\ŁÓDŹ\\", "c:/users/łódź"),
        # Near the \\?\UNC\ prefix, but not it: the drive ends after the second component.
        ("\\\\?\\UXC\\a\\b", "//?/uxc/a/b"),
        ("\\\\?\\UNCX\\a\\b", "//?/uncx/a/b"),
        ("\\\\?\\UN\\a\\b", "//?/un/a/b"),
        ("\\\\.\\UNC\\a\\b", "//./unc/a/b"),
    ],
)
def test_windows(windows, ruta, esperado):
    assert windows._normalizar(ruta) == esperado


# Windows itself splits paths in UTF-16, where a character beyond U+FFFF is
# two units and so no drive letter; the pure-Python rules elsewhere count
# characters and make it one.
EN_WINDOWS = sys.platform == "win32"


@pytest.mark.parametrize(
    "ruta, en_windows, en_otros",
    [
        ("./\U0001f600:x", "\U0001f600:x", "./\U0001f600:x"),
        ("./\U0001f600:", "\U0001f600:", "./\U0001f600:"),
        ("\U0001f600:x", "\U0001f600:x", "\U0001f600:x"),
        ("\U0001f600:\\X", "\U0001f600:/x", "\U0001f600:/x"),
        ("a\\.\\\U0001f600:X", "a/\U0001f600:x", "a/\U0001f600:x"),
        ("./\uffff:x", "./\uffff:x", "./\uffff:x"),
    ],
)
def test_windows_astral_antes_de_dos_puntos(windows, ruta, en_windows, en_otros):
    esperado = en_windows if EN_WINDOWS else en_otros
    resultado = windows._normalizar(ruta)
    assert resultado == esperado
    # As the host's own pathlib answers.
    assert resultado == pathlib_dice(PureWindowsPath, ruta)


@pytest.mark.parametrize(
    "reglas, escrituras",
    [
        (PurePosixPath, ["/home/Ana", "/home/ana/", "/home//ana/.", "/HOME/ANA//"]),
        (PureWindowsPath, ["C:\\Users\\Ana", "c:/users/ana/", "C:\\USERS\\.\\ana\\\\"]),
    ],
)
def test_escrituras_de_una_carpeta_dan_un_texto(habitorio, monkeypatch, reglas, escrituras):
    monkeypatch.setattr(habitorio, "PurePath", reglas)
    assert len({habitorio._normalizar(e) for e in escrituras}) == 1


@pytest.mark.parametrize("largo", [255, 256, 257, 4000])
@pytest.mark.parametrize("reglas, base", [(PurePosixPath, "/Home/x/"), (PureWindowsPath, "C:\\Dir\\")])
@pytest.mark.parametrize("letra", ["A", "Ä", "\u0394", "\U0001d400"])
def test_textos_largos(habitorio, monkeypatch, largo, reglas, base, letra):
    # Past the room kept on the stack, and in each width of str.
    monkeypatch.setattr(habitorio, "PurePath", reglas)
    ruta = (base + letra * largo + "//")[: largo + len(base) + 2]
    assert habitorio._normalizar(ruta) == pathlib_dice(reglas, ruta)


@pytest.mark.parametrize(
    "reglas, objeto",
    [
        (PurePath, Path("/Home/Ana/")),
        (PurePath, PurePosixPath("/Home//Ana/./Docs")),
        (PurePath, PurePosixPath("//Srv", "X")),
        (PurePosixPath, Path("Rel", "..", "A")),
        (PureWindowsPath, PureWindowsPath("C:\\Users", "Ana\\")),
        (PureWindowsPath, PureWindowsPath("\\\\Srv\\Share")),
        (PureWindowsPath, PureWindowsPath("//?/UNC/Srv/Sh/x")),
        # Objects of the other rules go through the bound class, as before.
        (PureWindowsPath, PurePosixPath("/Home/a\\B")),
        (PureWindowsPath, Path("C:\\x")),
        (PurePosixPath, PureWindowsPath("C:\\Users\\Ana")),
    ],
)
def test_objetos_de_ruta(habitorio, monkeypatch, reglas, objeto):
    monkeypatch.setattr(habitorio, "PurePath", reglas)
    assert habitorio._normalizar(objeto) == pathlib_dice(reglas, objeto)


@pytest.mark.parametrize(
    "reglas, objeto",
    [
        (PurePath, "/Home/Ana"),
        (PurePath, PurePosixPath("/Home/Ana")),
        (PurePath, Path("/Home/Ana")),
        (PureWindowsPath, PureWindowsPath("C:/Users/Ana")),
        (PureWindowsPath, "C:/Users/Ana"),
        (PureWindowsPath, PurePosixPath("/Home/Ana")),
    ],
)
def test_las_clases_no_ganan_ni_pierden_referencias(habitorio, monkeypatch, reglas, objeto):
    # The fast path recognises pathlib's classes without keeping them: their
    # reference counts, and the argument's class's, do not move over many calls.
    monkeypatch.setattr(habitorio, "PurePath", reglas)
    mapa = habitorio.PerfilesDelEquipo("/home", "/home/yo", ("/home/otro",))
    clases = {PurePath, PurePosixPath, PureWindowsPath, Path, pathlib.PosixPath, pathlib.WindowsPath}
    clases = sorted(clases | {type(objeto)}, key=lambda c: c.__name__)

    def llamar():
        habitorio._normalizar(objeto)
        mapa.es_de_otra_cuenta(objeto)

    llamar()
    antes = [sys.getrefcount(c) for c in clases]
    for _ in range(200):
        llamar()
    assert [sys.getrefcount(c) for c in clases] == antes


def test_el_resultado_es_un_str_exacto(habitorio):
    class Texto(str):
        pass

    for ruta in ("/home/ana", "/Home/Ana", Texto("/home/ana"), Path("/home/ana"), "/home/José"):
        resultado = habitorio._normalizar(ruta)
        assert type(resultado) is str
        assert resultado == pathlib_dice(PurePosixPath, ruta)


@pytest.mark.parametrize(
    "ruta, mensaje",
    [
        (b"/home/ana", "not 'bytes'"),
        (None, "not 'NoneType'"),
        (3, "not 'int'"),
        (object(), "not 'object'"),
    ],
)
@pytest.mark.parametrize("reglas", [PurePath, PurePosixPath, PureWindowsPath])
def test_entrada_que_pathlib_rechaza(habitorio, monkeypatch, reglas, ruta, mensaje):
    monkeypatch.setattr(habitorio, "PurePath", reglas)
    with pytest.raises(TypeError, match=mensaje) as nuestro:
        habitorio._normalizar(ruta)
    with pytest.raises(TypeError) as suyo:
        reglas(ruta)
    assert str(nuestro.value) == str(suyo.value)


def test_una_subclase_de_str_pasa_por_la_clase(habitorio, monkeypatch):
    vistos = []

    def clase(ruta):
        vistos.append(type(ruta))
        return PurePosixPath(ruta)

    class Texto(str):
        pass

    monkeypatch.setattr(habitorio, "PurePath", clase)
    assert habitorio._normalizar(Texto("/A")) == "/a"
    assert vistos == [Texto]


class _Vacio(str):
    """A text that says it is empty, which pathlib asks it."""

    def __len__(self):
        return 0


@pytest.mark.parametrize("reglas", [PurePath, PurePosixPath, PureWindowsPath])
def test_una_subclase_de_str_responde_por_si_misma(habitorio, monkeypatch, reglas):
    # With any of pathlib's classes bound, a subclass of str is a path as
    # pathlib reads it, through its own methods, not by its characters.
    monkeypatch.setattr(habitorio, "PurePath", reglas)
    clase = type(reglas())
    for texto in ("docs", "/Home/Ana", "C:\\Users\\Ana"):
        # Also inside a path object, which keeps it as its raw text.
        for ruta in (_Vacio(texto), clase(_Vacio(texto))):
            assert habitorio._normalizar(ruta) == pathlib_dice(reglas, ruta) == "."


def test_purepath_sigue_a_os_name(habitorio, monkeypatch):
    # pathlib.PurePath() reads os.name when it makes a path: so does the module.
    assert habitorio.PurePath is pathlib.PurePath
    propio = "c:/users/ana" if os.name == "nt" else "c:\\users\\ana"
    assert habitorio._normalizar("C:\\Users\\Ana") == propio
    monkeypatch.setattr(os, "name", "nt")
    assert habitorio._normalizar("C:\\Users\\Ana") == "c:/users/ana"
    monkeypatch.setattr(os, "name", "posix")
    assert habitorio._normalizar("C:\\Users\\Ana") == "c:\\users\\ana"
    # A name that is a subclass of str, compared as pathlib compares it.
    nombre = type("Nombre", (str,), {})
    monkeypatch.setattr(os, "name", nombre("nt"))
    assert habitorio._normalizar("C:\\Users\\Ana") == "c:/users/ana"
    monkeypatch.setattr(os, "name", nombre("posix"))
    assert habitorio._normalizar("C:\\Users\\Ana") == "c:\\users\\ana"


def test_un_error_de_la_clase_llega_tal_cual(habitorio, monkeypatch):
    class Falla(Exception):
        pass

    def clase(ruta):
        raise Falla(ruta)

    monkeypatch.setattr(habitorio, "PurePath", clase)
    with pytest.raises(Falla) as error:
        habitorio._normalizar("/x")
    assert error.value.args == ("/x",)
    assert "src.logica.habitorio._normalizar" in [f.name for f in error.traceback]


@pytest.mark.parametrize(
    "texto, carpeta, dentro",
    [
        ("c:/users/bob", "c:/users/bob", True),
        ("c:/users/bob/x", "c:/users/bob", True),
        ("c:/users/bob", "c:/users/bob/x", False),
        ("c:/users/bobby", "c:/users/bob", False),
        ("c:/users/bob/", "c:/users/bob", True),
        ("/anything", "", True),
        ("", "", True),
        ("docs", "", False),
        ("/home/ana", "/home/ana", True),
        ("/home/ana2", "/home/ana", False),
        ("/home/ana/ß", "/home/ana", True),
        ("/home/ß/x", "/home/ß", True),
        ("/home/ß", "/home/s", False),
        ("/home/ana/łódź", "/home/ana", True),
        ("/home/łódź/x", "/home/łódź", True),
        ("/home/łódźa", "/home/łódź", False),
        ("/home/łódź", "/home/łó", False),
        ("/home/\U0001d400/x", "/home/\U0001d400", True),
        ("/home/x/\U0001d400", "/home/x", True),
        ("/home/x", "/home/x/\U0001d400", False),
    ],
)
def test_esta_en(habitorio, texto, carpeta, dentro):
    assert habitorio._esta_en(texto, carpeta) is dentro
    assert habitorio._esta_en(texto=texto, carpeta=carpeta) is dentro


def test_esta_en_fuera_de_los_textos(habitorio):
    class Texto(str):
        def startswith(self, prefijo):
            return True

    assert habitorio._esta_en(Texto("/otra"), "/home") is True
    assert habitorio._esta_en(Texto("/home"), Texto("/home")) is True
    with pytest.raises(TypeError, match="unsupported operand"):
        habitorio._esta_en("/home/x", None)
    with pytest.raises(AttributeError, match="startswith"):
        habitorio._esta_en(None, "/home")
