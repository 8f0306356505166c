"""The module's answers against their definitions, on many inputs.

_normalizar must give exactly PurePath(ruta).as_posix().casefold().rstrip("/")
with the module's PurePath, whatever way it takes to get there: a table of the
inputs where pathlib's rules have corners, then random texts made of
separators, dots, colons, question marks, letters of both cases, "UNC",
spaces, "ß", NUL and lone surrogates, and the same for path objects.
es_de_otra_cuenta must answer (or fail) on random maps as the rules of the
profile map say, whether the module's own _normalizar and _esta_en are bound
or plain Python wrappers of them are, and whether the map holds str or a
subclass of str.

Each random test runs its generator twice (al_azar): driven by hypothesis,
one input per example, so that a difference shrinks to a minimal input; then
seeded, in bulk, for the volume that hypothesis's per-example cost would not
allow.
"""

import builtins
import contextlib
import functools
import ntpath
import os
import pathlib
import posixpath
import random
import sys
import types
from pathlib import Path, PurePath, PurePosixPath, PureWindowsPath

import pytest
from hypothesis import given
from hypothesis import strategies as st

from conftest import hijo
from rutas_dificiles import (
    DIFICILES,
    MAYUSCULAS,
    SEMILLA,
    definicion,
    diferencias,
    largos_junto_al_sitio,
    texto_al_azar,
    textos_largos,
)

TEXTOS_POR_REGLAS = 200_000
OBJETOS_POR_REGLAS = 20_000
MAPAS_POR_REGLAS = 15_000

# The module's PurePath for each set of rules, and the class that checks it.
# POSIX rules come from the host's own PurePath where the host follows them.
REGLAS = {
    "posix": (PurePosixPath if os.name == "nt" else PurePath, PurePosixPath),
    "windows": (PureWindowsPath, PureWindowsPath),
}


# A random.Random whose every answer hypothesis draws and can shrink.
AZAR = st.randoms(use_true_random=False)


def al_azar(generar, malas_de, semilla, cuantas):
    """Checks the inputs that `generar(rng)` makes: first driven by
    hypothesis, one input per example, so that a difference shrinks to a
    minimal input; then `cuantas` of them from a Random seeded with `semilla`,
    in one batch, for the volume hypothesis's per-example cost would not
    allow. `malas_de(entradas)` gives the inputs that fail. Returns the batch."""

    @given(AZAR)
    def una(rng):
        assert malas_de([generar(rng)]) == []

    una()
    rng = random.Random(semilla)
    entradas = [generar(rng) for _ in range(cuantas)]
    malas = malas_de(entradas)
    assert malas[:20] == [], f"{len(malas)} of {len(entradas)} inputs differ"
    return entradas


@pytest.fixture(params=sorted(REGLAS))
def reglas(request, habitorio, monkeypatch):
    del_modulo, clase = REGLAS[request.param]
    monkeypatch.setattr(habitorio, "PurePath", del_modulo)
    return request.param, clase


def test_entradas_dificiles(habitorio, reglas):
    nombre, clase = reglas
    assert diferencias(habitorio, clase, DIFICILES[nombre]) == []


def test_textos_al_azar(habitorio, reglas):
    nombre, clase = reglas
    al_azar(
        texto_al_azar,
        lambda rutas: diferencias(habitorio, clase, rutas),
        f"{SEMILLA}-{nombre}",
        TEXTOS_POR_REGLAS,
    )


def texto_ascii_al_azar(rng):
    """An ASCII path of segments of any length, mostly in normal form: the
    texts that take the word-at-a-time route, with separators and dots
    falling on every position of a word."""
    principio = rng.choice(["", "", "/", "\\", "C:", "c:\\", "Z:/", "//", ".", "./", ".:"])
    separadores = ["/"] * 4 + ["\\"] * 3 + ["//", "\\/"]
    segmentos = [
        "".join(rng.choices("aZq.:- _", weights=[6, 6, 6, 1, 1, 1, 1, 1], k=rng.choice(LARGOS)))
        for _ in range(rng.randint(0, 6))
    ]
    texto = principio
    for segmento in segmentos:
        texto += segmento + rng.choice(separadores)
    return texto if rng.random() < 0.2 else texto[: -1 if segmentos else None]


LARGOS = [0, 1, 1, 2, 3, 5, 6, 7, 8, 9, 15, 16, 17]


def test_textos_ascii_al_azar(habitorio, reglas):
    nombre, clase = reglas
    al_azar(
        texto_ascii_al_azar,
        lambda rutas: diferencias(habitorio, clase, rutas),
        f"{SEMILLA}-{nombre}-ascii",
        TEXTOS_POR_REGLAS // 2,
    )


@pytest.mark.parametrize("ancho", sorted(MAYUSCULAS))
def test_textos_largos(habitorio, reglas, ancho):
    # Lengths about the fast path's stack room for characters of each width,
    # where it turns to room of its own; under AddressSanitizer a room one
    # character short shows here.
    _, clase = reglas
    largos = [*largos_junto_al_sitio(ancho), 4099]
    rutas = [t for letra in MAYUSCULAS[ancho] for largo in largos for t in textos_largos(letra, largo)]
    assert diferencias(habitorio, clase, rutas) == []


def objeto_al_azar(rng, nombre, ajeno):
    """A path object of the rules `nombre` (of the others when `ajeno`), built
    from one or two texts; None where the class refuses the texts."""
    propias = [PurePosixPath, Path] if nombre == "posix" else [PureWindowsPath]
    ajenas = [PureWindowsPath] if nombre == "posix" else [PurePosixPath, Path]
    tipo = rng.choice(ajenas if ajeno else propias)
    partes = [texto_al_azar(rng) for _ in range(rng.choice((1, 1, 2)))]
    # A concrete path refuses NUL on this system; the pure ones take anything.
    with contextlib.suppress(ValueError):
        return tipo(*partes)
    return None


def test_objetos_al_azar(habitorio, reglas):
    nombre, clase = reglas
    al_azar(
        # One object in ten is of the other rules.
        lambda rng: objeto_al_azar(rng, nombre, rng.random() < 0.1),
        lambda rutas: diferencias(habitorio, clase, [ruta for ruta in rutas if ruta is not None]),
        f"{SEMILLA}-{nombre}-objetos",
        OBJETOS_POR_REGLAS,
    )


# Every character that case folding changes, outside ASCII. The module folds
# non-ASCII texts before it puts them in normal form, which is right only while
# no folded character brings a separator, a dot, a colon or a question mark, or
# a letter of "UNC" where the drive rules look.
PLEGABLES = [chr(c) for c in range(0x80, 0x110000) if chr(c).casefold() != chr(c)]


def test_el_plegado_no_toca_la_estructura(habitorio, reglas):
    nombre, clase = reglas
    rutas = []
    for c in PLEGABLES:
        rutas += [c, c + ":x", c + "/x", "/" + c, "a/" + c + "./b"]
        rutas += ["\\\\" + c + "\\s\\x", "//" + c + "nc/s/x"]
    assert diferencias(habitorio, clase, rutas) == []


def test_cada_caracter_ascii_imprimible(habitorio, reglas):
    # The word-at-a-time route lowers A-Z alone: every other printable
    # character, at each place of a word, must come through as it was.
    nombre, clase = reglas
    rutas = []
    for c in map(chr, range(0x20, 0x7F)):
        for i in range(9):
            palabra = "abcdefghi"[:i] + c + "ABCDEFGHI"[i + 1 :]
            rutas += ["/home/" + palabra + "/x", palabra, "C:\\" + palabra * 2]
    assert diferencias(habitorio, clase, rutas) == []


# --- the other-account test -------------------------------------------------------------


def regla_de_mapa(mapa, texto, compartidas):
    """The profile map's rules, step by step, on a normalised text."""

    def esta_en(t, c):
        return t == c or t.startswith(c + "/")

    if mapa.perfil_propio and esta_en(texto, mapa.perfil_propio):
        return False
    for perfil in mapa.otros_perfiles:
        if esta_en(texto, perfil):
            return True
    carpeta = mapa.carpeta_perfiles
    if not carpeta or not texto.startswith(carpeta + "/"):
        return False
    return texto[len(carpeta) + 1 :].split("/", 1)[0] not in compartidas


class Texto(str):
    """A str that is not exactly str: the module must take its general path."""


SEGMENTOS = [
    "home",
    "Users",
    "ana",
    "Ana",
    "bob",
    "bobby",
    "Public",
    "PUBLIC",
    "shared",
    "Shared",
    "ß",
    "ss",
    "x",
    "lost+found",
    "Zoé",
    "\U0001d400",
    ".",
    "..",
    "",
]


def carpeta_al_azar(rng, clase, base=""):
    partes = [rng.choice(SEGMENTOS) for _ in range(rng.randint(0, 3))]
    raiz = rng.choice(["/", "C:\\", "\\\\srv\\sh\\", ""] if clase is PureWindowsPath else ["/", "//", ""])
    return definicion(clase, (base or raiz) + "/".join(partes))


def caso_al_azar(rng, clase):
    carpeta = carpeta_al_azar(rng, clase)
    propio = carpeta_al_azar(rng, clase, carpeta + "/")
    otros = [
        rng.choice([carpeta_al_azar(rng, clase, carpeta + "/"), carpeta_al_azar(rng, clase)])
        for _ in range(rng.choice([0, 1, 2, 12]))
    ]
    if rng.random() < 0.05:
        otros.append("")
    campos = [rng.choice([carpeta, carpeta, "", None]), rng.choice([propio, propio, "", None]), tuple(otros)]
    # The path: inside one of the folders, or anywhere, written as the user might.
    dentro = rng.choice([carpeta, propio, *otros, carpeta_al_azar(rng, clase)])
    cola = "/".join(rng.choice(SEGMENTOS) for _ in range(rng.randint(0, 2)))
    ruta = rng.choice([dentro.upper(), dentro]) + rng.choice(["/", "\\", "//"]) + cola
    if rng.random() < 0.2:
        ruta = clase(ruta) if clase is PureWindowsPath else rng.choice([PurePosixPath, Path])(ruta)
    return campos, ruta


def respuesta(funcion, *args):
    try:
        return funcion(*args)
    except Exception as error:  # noqa: BLE001 - both paths must fail alike
        return type(error), str(error)


def diferencias_de_mapas(habitorio, clase, casos):
    """The cases where the module's answers and the rules' differ, and the
    rules' answers."""
    Mapa = habitorio.PerfilesDelEquipo
    compartidas = habitorio.CARPETAS_COMPARTIDAS

    rapidas = [respuesta(Mapa(*campos).es_de_otra_cuenta, ruta) for campos, ruta in casos]
    esperadas = [
        respuesta(regla_de_mapa, Mapa(*campos), definicion(clase, ruta), compartidas)
        for campos, ruta in casos
    ]

    # The general path: wrappers instead of the module's own functions, and
    # the same maps with subclasses of str in them.
    normalizar, esta_en = habitorio._normalizar, habitorio._esta_en
    with pytest.MonkeyPatch.context() as monkeypatch:
        monkeypatch.setattr(habitorio, "_normalizar", lambda ruta: normalizar(ruta))
        monkeypatch.setattr(habitorio, "_esta_en", lambda texto, carpeta: esta_en(texto, carpeta))
        lentas = [respuesta(Mapa(*campos).es_de_otra_cuenta, ruta) for campos, ruta in casos]

        def como_subclase(valor):
            return Texto(valor) if isinstance(valor, str) else valor

        generales = [
            respuesta(
                Mapa(como_subclase(c), como_subclase(p), tuple(map(como_subclase, o))).es_de_otra_cuenta, ruta
            )
            for (c, p, o), ruta in casos
        ]
    malas = [
        (campos, ruta, rapida, lenta, general, esperada)
        for (campos, ruta), rapida, lenta, general, esperada in zip(
            casos, rapidas, lentas, generales, esperadas, strict=True
        )
        if not rapida == lenta == general == esperada
    ]
    return malas, esperadas


def test_mapas_al_azar(habitorio, reglas):
    nombre, clase = reglas
    casos = al_azar(
        lambda rng: caso_al_azar(rng, clase),
        lambda casos: diferencias_de_mapas(habitorio, clase, casos)[0],
        f"{SEMILLA}-{nombre}-mapas",
        MAPAS_POR_REGLAS,
    )
    # The rules do get exercised, both ways.
    Mapa, compartidas = habitorio.PerfilesDelEquipo, habitorio.CARPETAS_COMPARTIDAS
    esperadas = [
        respuesta(regla_de_mapa, Mapa(*campos), definicion(clase, ruta), compartidas)
        for campos, ruta in casos
    ]
    assert sum(r is True for r in esperadas) > MAPAS_POR_REGLAS // 5
    assert sum(r is False for r in esperadas) > MAPAS_POR_REGLAS // 5


def par_al_azar(rng):
    """A folder and a text that often starts with it."""
    letras = ["/", "a", "b", "ß", "\U0001d400", "é"]
    carpeta = "".join(rng.choices(letras, k=rng.randint(0, 4)))
    texto = rng.choice([carpeta, ""]) + "".join(rng.choices(letras, k=rng.randint(0, 3)))
    return texto, carpeta


def test_esta_en_al_azar(habitorio):
    def malas_de(pares):
        return [
            (texto, carpeta)
            for texto, carpeta in pares
            if habitorio._esta_en(texto, carpeta) is not (texto == carpeta or texto.startswith(carpeta + "/"))
        ]

    al_azar(par_al_azar, malas_de, f"{SEMILLA}-esta_en", 50_000)


def asignaciones_necesarias(llamada):
    """The fewest allocations with which `llamada()` still succeeds, counted
    by failing every one after them (the call runs twice first, so that the
    interpreter's own caches are warm)."""
    _testcapi = pytest.importorskip("_testcapi")
    llamada()
    llamada()
    for permitidas in range(10):
        _testcapi.set_nomemory(permitidas, permitidas + 1000)
        try:
            resultado = llamada()
        except MemoryError:
            continue
        finally:
            _testcapi.remove_mem_hooks()
        return permitidas, resultado
    raise AssertionError("the call kept failing")


@pytest.mark.parametrize(
    "clase, ruta, otra",
    [
        (PurePath, "/home/Zoe/Escritorio", True),
        (PurePath, "/HOME//ANA/./x/", False),
        (PurePath, "/home/u11/y", True),
        (PurePath, "/mnt/x", False),
        (PurePath, "/home/José/Música", True),
        (PurePath, "/HOME//JOSÉ/./x/", True),
        (PureWindowsPath, "C:\\Users\\Zoe\\Desktop", True),
        (PureWindowsPath, "C:\\USERS\\ANA\\", False),
        (PureWindowsPath, "C:\\Users\\José\\Música", True),
        (PureWindowsPath, "\\\\?\\UNC\\Srv\\Sh\\\U0001d400", False),
    ],
)
def test_la_prueba_no_hace_textos_de_mas(habitorio, monkeypatch, clase, ruta, otra):
    # An ASCII path is answered without making any object; any other, with
    # the one text that str.casefold makes of it (and the allocations that
    # str.casefold itself needs for it).
    monkeypatch.setattr(habitorio, "PurePath", clase)
    raiz = "c:/users" if clase is PureWindowsPath else "/home"
    mapa = habitorio.PerfilesDelEquipo(raiz, raiz + "/ana", tuple(f"{raiz}/u{i}" for i in range(12)))
    necesarias, respuesta = asignaciones_necesarias(lambda: mapa.es_de_otra_cuenta(ruta))
    assert respuesta is otra
    plegado = 0 if ruta.isascii() else asignaciones_necesarias(ruta.casefold)[0]
    assert necesarias == plegado


# --- pathlib patched by the host --------------------------------------------------------

# The flavour PurePath() picks on this system, and the parser it does not use.
SABOR = type(PurePath())
OTRO_PARSER = ntpath if SABOR is PurePosixPath else posixpath
OTRO_SABOR = PureWindowsPath if SABOR is PurePosixPath else PurePosixPath


def _init_con_extra(clase):
    original = clase.__init__

    def __init__(self, *args):
        original(self, *args, "Extra")

    return __init__


def _envuelta(original):
    # A host's wrapper made with functools.wraps: it carries the module and
    # qualified name of the pathlib function it wraps.
    @functools.wraps(original)
    def envuelta(self):
        return original(self) + "/Anadido"

    return envuelta


def _envuelta_a_medias(original):
    # The same wrapper, changing only a folder name that no corner path holds.
    @functools.wraps(original)
    def envuelta(self):
        return original(self).replace("Docs", "Otros")

    return envuelta


def _sys_a_medias():
    # A copy of sys whose intern changes only a folder name that no corner
    # path holds.
    otro = type(sys)("sys")
    vars(otro).update(vars(sys))
    otro.intern = lambda texto: sys.intern(texto.replace("Docs", "Otros"))
    return otro


def _con_nombre_de_pathlib(clase, nombre):
    # A host's function that gives itself the qualified name pathlib's own has there.
    def funcion(self):
        return str(self) + "/Anadido"

    funcion.__qualname__ = f"{clase.__qualname__}.{nombre}"
    return funcion


def _con_nombre_de_pathlib_a_medias(clase, nombre):
    # The same, changing only a folder name that no corner path holds.
    original = getattr(clase, nombre)

    def funcion(self):
        return original(self).replace("Docs", "Otros")

    funcion.__qualname__ = f"{clase.__qualname__}.{nombre}"
    return funcion


def _os_de_pathlib_con_nombre(nombre):
    # pathlib's own `os`, replaced by a copy whose name says otherwise.
    otro = type(os)("os")
    vars(otro).update(vars(os))
    otro.name = nombre
    return otro


def _envuelta_de_parser(original):
    # functools.wraps over a parser function: ntpath's or posixpath's names,
    # the host's code.
    @functools.wraps(original)
    def envuelta(p):
        drv, root, tail = original(p)
        return drv, root, "Envuelta/" + tail

    return envuelta


def _os_con_nombre_de_propiedad(nombre):
    # A module subclass whose `name` is a property: pathlib reads the property.
    class Modulo(type(os)):
        name = property(lambda self: nombre)

    otro = Modulo("os")
    vars(otro).update(vars(os))
    return otro


def _del_anfitrion(modulo, nombre, antes, despues):
    # A host's own function, written here, under the name of the parser
    # function it replaces; it changes only a folder name that no corner path
    # holds, so the answers on the corners stay pathlib's.
    original = getattr(modulo, nombre)

    def funcion(*args):
        resultado = original(*args)
        if isinstance(resultado, tuple):
            return tuple(parte.replace(antes, despues) for parte in resultado)
        return resultado.replace(antes, despues)

    funcion.__qualname__ = funcion.__name__ = nombre
    return funcion


def _os_a_medias(clase):
    # An os of `clase` (a module subclass, or a plain namespace) whose fspath
    # changes only a folder name that no corner path holds.
    otro = clase("os") if clase is not types.SimpleNamespace else clase()
    vars(otro).update(vars(os))
    otro.fspath = lambda p: os.fspath(p).replace("Docs", "Otros")
    return otro


def _a_medias(texto):
    return texto.replace("Docs", "Otros")


def _parse_path_a_medias(envoltorio):
    # pathlib's classmethod _parse_path, wrapped by the host in `envoltorio`
    # (classmethod, or a class whose instances are its answers): the same
    # parse, with only a folder name that no corner path holds changed.
    original = vars(PurePath)["_parse_path"].__func__

    def partes(cls, ruta):
        drv, root, tail = original(cls, ruta)
        return drv, root, [_a_medias(parte) for parte in tail]

    if envoltorio is classmethod:
        return classmethod(partes)

    class Partes(tuple):
        def __new__(cls, ruta):
            return super().__new__(cls, partes(SABOR, ruta))

    return Partes


def _propiedad_a_medias(original):
    # A host's property over pathlib's own, changing only a folder name that
    # no corner path holds.
    return property(lambda self: _a_medias(original.fget(self)))


def _parser_a_medias(parser):
    # A copy of the parser module whose splitroot changes only a folder name
    # that no corner path holds.
    otro = types.ModuleType(parser.__name__)
    vars(otro).update(vars(parser))
    otro.splitroot = _del_anfitrion(parser, "splitroot", "Docs", "Otros")
    return otro


class _Modulo(types.ModuleType):
    pass


class _ConSlot:
    __slots__ = ("_drv",)


def _codigo_de(funcion):
    # pathlib's function changed in place: the same object, with another
    # code (and the defaults that code needs).
    def cambiar(f):
        return funcion.__code__

    return cambiar


builtins_str = builtins.str

# Deletes the attribute instead of binding it.
BORRAR = object()

# (class or parser module patched, attribute, what the host binds there, made
# from what is patched)
PARCHES = [
    (SABOR, "parser", lambda c: OTRO_PARSER),
    (SABOR, "as_posix", lambda c: lambda self: str(self) + "/Anadido"),
    (SABOR, "__str__", lambda c: lambda self: "/Cambiado/" + self._raw_paths[0]),
    (SABOR, "__init__", _init_con_extra),
    (PurePath, "parser", lambda c: OTRO_PARSER),
    (PurePath, "as_posix", lambda c: lambda self: str(self) + "/Anadido"),
    (PurePath, "__str__", lambda c: lambda self: "/Cambiado/" + self._raw_paths[0]),
    (PurePath, "__init__", _init_con_extra),
    (SABOR.parser, "splitroot", lambda m: lambda p: ("", "/", "Raiz/" + p)),
    # Code that only looks like pathlib's: a wrapper under the names of what
    # it wraps, a function under pathlib's qualified name, pathlib's own
    # function under another name, a property of the
    # host's, a built-in of another module.
    (SABOR, "as_posix", lambda c: _envuelta(c.as_posix)),
    (PurePath, "as_posix", lambda c: _envuelta(c.as_posix)),
    (SABOR, "as_posix", lambda c: _con_nombre_de_pathlib(c, "as_posix")),
    (SABOR, "as_posix", lambda c: _envuelta_a_medias(c.as_posix)),
    (SABOR, "as_posix", lambda c: _con_nombre_de_pathlib_a_medias(c, "as_posix")),
    (PurePath, "__str__", lambda c: _con_nombre_de_pathlib_a_medias(c, "__str__")),
    (SABOR, "as_posix", lambda c: PurePath.__repr__),
    (PurePath, "root", lambda c: property(lambda self: "/Raiz/")),
    (SABOR.parser, "splitroot", lambda m: "".join),
    (SABOR.parser, "sep", lambda m: "e"),
    (pathlib._local, "os", lambda m: _os_de_pathlib_con_nombre("nt" if os.name != "nt" else "posix")),
    (os, "name", lambda m: BORRAR),
    # The other flavour's own class, which counts where the module binds it.
    (OTRO_SABOR, "as_posix", lambda c: lambda self: str(self) + "/Anadido"),
    (OTRO_SABOR, "parser", lambda c: SABOR.parser),
    (OTRO_PARSER, "altsep", lambda m: None if m.altsep else "\\"),
    (SABOR.parser, "altsep", lambda m: None if m.altsep else "\\"),
    # A parser function wrapped with functools.wraps, and the other parser's own.
    (posixpath, "splitroot", lambda m: _envuelta_de_parser(m.splitroot)),
    (ntpath, "splitroot", lambda m: _envuelta_de_parser(m.splitroot)),
    (posixpath, "splitroot", lambda m: ntpath.splitroot),
    (ntpath, "splitroot", lambda m: posixpath.splitroot),
    # The host's own functions under the parser's names.
    (posixpath, "splitroot", lambda m: _del_anfitrion(m, "splitroot", "Docs", "Otros")),
    (ntpath, "splitroot", lambda m: _del_anfitrion(m, "splitroot", "Docs", "Otros")),
    (posixpath, "join", lambda m: _del_anfitrion(m, "join", "Bob", "Otro")),
    (ntpath, "join", lambda m: _del_anfitrion(m, "join", "Bob", "Otro")),
    # What posixpath's join calls os.fspath through, in place of os.
    (posixpath, "os", lambda m: _os_a_medias(_Modulo)),
    (posixpath, "os", lambda m: _os_a_medias(types.SimpleNamespace)),
    # The join that several segments go through.
    (posixpath, "join", lambda m: lambda *p: "/Unido/" + "|".join(p)),
    (ntpath, "join", lambda m: lambda *p: "C:\\Unido\\" + "|".join(p)),
    # Special names and names pathlib reads, bound to plain values.
    (SABOR, "__init__", lambda c: None),
    (SABOR, "__str__", lambda c: None),
    (PurePath, "__str__", lambda c: None),
    (OTRO_SABOR, "__init__", lambda c: None),
    (PurePath, "drive", lambda c: "x:"),
    (SABOR, "_format_parsed_parts", lambda c: 5),
    # pathlib's cached parse, and slots of another class.
    (SABOR, "_drv", lambda c: property(lambda self: "x:", lambda self, v: None)),
    (SABOR, "_tail_cached", lambda c: property(lambda self: ["t"], lambda self, v: None)),
    (SABOR, "_drv", lambda c: vars(_ConSlot)["_drv"]),
    (SABOR, "_raw_paths", lambda c: vars(PurePath)["_str"]),
    # A flavour's own parser deleted: it reads PurePath's (os.path).
    (SABOR, "parser", lambda c: BORRAR),
    (OTRO_SABOR, "parser", lambda c: BORRAR),
    # The slot where path objects keep their raw texts deleted: pathlib can
    # neither store nor read them.
    (PurePath, "_raw_paths", lambda c: BORRAR),
    # Globals of pathlib's modules: one that shadows a built-in where
    # as_posix lives, and os as a module subclass.
    (pathlib._abc, "str", lambda m: lambda o: "/Cambiado/" + builtins_str(o)),
    (pathlib._local, "isinstance", lambda m: lambda o, c: False),
    (pathlib._local, "sys", lambda m: _sys_a_medias()),
    (pathlib._local, "os", lambda m: _os_con_nombre_de_propiedad("nt" if os.name != "nt" else "posix")),
    # The same kinds of patch, changing only a folder name that no corner
    # path holds: a class method, a property, a method that is no function,
    # a class, a copy of the parser, and globals of pathlib's modules.
    (PurePath, "_parse_path", lambda c: _parse_path_a_medias(classmethod)),
    (SABOR, "_parse_path", lambda c: _parse_path_a_medias(type)),
    (
        PurePath,
        "_raw_path",
        lambda c: _propiedad_a_medias(vars(c)["_raw_path"]),
    ),
    (SABOR, "as_posix", lambda c: functools.partialmethod(lambda self: _a_medias(PurePath.as_posix(self)))),
    (SABOR, "parser", lambda c: _parser_a_medias(c.parser)),
    (PurePath, "parser", lambda c: _parser_a_medias(c.parser)),
    (OTRO_SABOR, "parser", lambda c: _parser_a_medias(c.parser)),
    (pathlib._local, "len", lambda m: lambda o: 1 if "Docs" in o else len(o)),
    (pathlib._abc, "str", lambda m: lambda o: _a_medias(builtins_str(o))),
    # pathlib's own functions changed in place.
    (pathlib._abc.PurePathBase.as_posix, "__code__", _codigo_de(lambda self: "/Cambiado/" + str(self))),
    (PurePath.__str__, "__code__", _codigo_de(lambda self: "/Cambiado/" + self._raw_paths[0])),
]


@pytest.mark.parametrize(
    "clase, nombre, valor",
    PARCHES,
    ids=[f"{getattr(c, '__qualname__', c.__name__)}.{n}" for c, n, _ in PARCHES],
)
@pytest.mark.parametrize("ligada", [PurePath, OTRO_SABOR], ids=["PurePath", "otro-sabor"])
def test_parches_de_pathlib(habitorio, monkeypatch, ligada, clase, nombre, valor):
    # A host that patches pathlib's own classes after the module has answered
    # gets the answers of the patched classes, and once it undoes the patch,
    # those of pathlib again; for texts and for path objects made before;
    # with pathlib's PurePath bound in the module, or the other flavour.
    monkeypatch.setattr(habitorio, "PurePath", ligada)
    rutas = ["/Home/Ana/Docs/", "/home/Bob\\X/y", "C:\\Users\\Bob\\X", "c:/users//ana/./x", "//Srv/Sh/d"]
    sabor = type(ligada())
    objetos = [sabor(r) for r in rutas] + [Path(r) for r in rutas]
    # Several segments, some with their string form already cached.
    varios = [sabor("/Home", "Ana"), sabor("a", "/B", "c"), Path("/home", "Bob", "x"), sabor("/Home", "Docs")]
    objetos += varios
    for objeto in varios[1:]:
        str(objeto)
    Mapa = habitorio.PerfilesDelEquipo
    mapas = [
        Mapa("/home", "/home/ana", ("/home/bob", "/home/bob\\x")),
        Mapa("c:/users", "c:/users/ana", ("c:/users/bob",)),
        Mapa("/cambiado", "", ("/cambiado/c:",)),
    ]
    compartidas = frozenset({"public", "shared"})

    def comprobar():
        for entrada in rutas + objetos:
            esperado = respuesta(definicion, ligada, entrada)
            assert respuesta(habitorio._normalizar, entrada) == esperado, entrada
            for mapa in mapas:
                fallo = isinstance(esperado, tuple)
                regla = esperado if fallo else regla_de_mapa(mapa, esperado, compartidas)
                assert respuesta(mapa.es_de_otra_cuenta, entrada) == regla, (entrada, mapa)

    comprobar()
    with pytest.MonkeyPatch.context() as parche:
        nuevo = valor(clase)
        if nuevo is BORRAR:
            parche.delattr(clase, nombre)
        else:
            parche.setattr(clase, nombre, nuevo, raising=False)
        comprobar()
    comprobar()


def test_os_de_otra_clase_tambien_en_sys_modules(habitorio, monkeypatch):
    # The os that pathlib reads, and sys.modules' own, both a module subclass
    # whose name is a property: its dict still says the system's name, but
    # PurePath() picks its flavour by the property.
    otro = _os_con_nombre_de_propiedad("nt" if os.name != "nt" else "posix")
    monkeypatch.setitem(sys.modules, "os", otro)
    monkeypatch.setattr(pathlib._local, "os", otro)
    for ruta in ["C:\\Users\\Ana", "/Home/Ana/", "a\\b"]:
        assert respuesta(habitorio._normalizar, ruta) == respuesta(definicion, PurePath, ruta)


@pytest.mark.parametrize(
    "modulo", [pathlib._local, pathlib._abc, posixpath, ntpath], ids=lambda m: m.__name__
)
def test_clave_que_no_es_un_texto_en_un_modulo_de_pathlib(habitorio, monkeypatch, modulo):
    # A host that stores a value under a key that is not a str in a namespace
    # pathlib reads: no code of pathlib can see it, and the module answers as
    # pathlib does.
    assert habitorio._normalizar("/Home/Ana") == "/home/ana"
    monkeypatch.setitem(vars(modulo), 1, "x")
    for ruta in ["/Home/Ana/", "C:\\Users\\Ana", PurePath("/home", "Bob")]:
        assert respuesta(habitorio._normalizar, ruta) == respuesta(definicion, PurePath, ruta)


def test_texto_cacheado_bajo_un_parche_no_cuenta(habitorio, monkeypatch):
    # A path object whose string form was cached while the host patched the
    # parser's join: PurePath(objeto) joins the raw segments anew, and so must
    # the module once the patch is undone.
    sabor = type(PurePath())
    with pytest.MonkeyPatch.context() as parche:
        parche.setattr(sabor.parser, "join", lambda *p: "/Unido/" + "|".join(p))
        objeto = sabor("/Home", "Ana", "x")
        cacheado = str(objeto)
    assert "Unido" in cacheado
    assert habitorio._normalizar(objeto) == definicion(PurePath, objeto) == "/home/ana/x"


def _con_extra(cls, drv, root, tail, extra=""):
    return (drv + root + cls.parser.sep.join(tail) if drv or root else cls.parser.sep.join(tail)) + extra


def _con_extra_nombrado(cls, drv, root, tail, *, extra=""):
    return (drv + root + cls.parser.sep.join(tail) if drv or root else cls.parser.sep.join(tail)) + extra


# (code that reads a default, where that default lives, the default as that attribute holds it)
DEFAULTS = [
    (_con_extra, "__defaults__", lambda extra: (extra,)),
    (_con_extra_nombrado, "__kwdefaults__", lambda extra: {"extra": extra}),
]


@pytest.mark.parametrize("codigo, atributo, valores", DEFAULTS, ids=[d[1] for d in DEFAULTS])
def test_defaults_de_una_funcion_de_pathlib_cambiados(habitorio, monkeypatch, codigo, atributo, valores):
    # pathlib's _format_parsed_parts given code that reads a default, then only
    # the default changed: the module follows each step and the undoing.
    funcion = vars(PurePath)["_format_parsed_parts"].__func__
    original = funcion.__code__
    entradas = ["/Home/Ana/", "a/b", PurePath("/x", "Y")]

    def comprobar():
        for entrada in entradas:
            assert respuesta(habitorio._normalizar, entrada) == respuesta(definicion, PurePath, entrada)

    comprobar()
    monkeypatch.setattr(funcion, "__code__", codigo.__code__)
    monkeypatch.setattr(funcion, atributo, valores(""))
    comprobar()
    monkeypatch.setattr(funcion, atributo, valores("/Extra"))
    assert habitorio._normalizar("/home") == "/home/extra"
    comprobar()
    monkeypatch.setattr(funcion, atributo, valores(""))
    comprobar()
    monkeypatch.setattr(funcion, "__code__", original)
    monkeypatch.setattr(funcion, atributo, None)
    comprobar()


@pytest.mark.parametrize(
    "caso", ["sin_vigilantes_de_funciones", "etiquetas_agotadas", "isinstance_de_builtins"]
)
def test_lo_que_no_puede_vigilar_no_lo_cree(caso):
    # With no function watcher left to see pathlib's code change, or no
    # version tag left for PosixPath to see its classes change, a change made
    # to pathlib afterwards still gives pathlib's answers; and a built-in
    # replaced so that pathlib refuses every str turns the fast path off.
    v = hijo("hijo_guardia", caso)
    assert v["antes"]["modulo"] == v["antes"]["pathlib"]
    assert v["despues"]["pathlib"] != v["antes"]["pathlib"]
    assert v["despues"]["modulo"] == v["despues"]["pathlib"]


_fspath = os.fspath
_intern = sys.intern

# Replacements outside what the fast path follows, each changing every answer
# of pathlib (the corner paths' too): the module and name, what the host binds
# there, and how pathlib's answer for "/Home/Ana" then starts.
FUERA_DEL_CONTRATO = [
    (os, "fspath", lambda p: "/Otra/" + _fspath(p), "/otra/home/ana"),
    (sys, "intern", lambda s: _intern(s + "Otra"), "/homeotra/anaotra"),
]


@pytest.mark.parametrize(
    "modulo, nombre, valor, esperado",
    FUERA_DEL_CONTRATO,
    ids=[f"{m.__name__}.{n}" for m, n, _, _ in FUERA_DEL_CONTRATO],
)
def test_fuera_del_contrato_la_autoprueba_apaga_el_atajo(
    habitorio, monkeypatch, modulo, nombre, valor, esperado
):
    # These are outside what the fast path follows, but a replacement that
    # changes every text changes the corner answers too, so the module stops
    # answering on its own: a str and a str subclass get the same patched
    # answer, pathlib's. Undone, the answers are pathlib's again.
    assert habitorio._normalizar("/Home/Ana") == "/home/ana"
    monkeypatch.setattr(modulo, nombre, valor)
    for ruta in ["/Home/Ana", "docs", ""]:
        obtenido = definicion(PurePath, ruta)
        assert habitorio._normalizar(ruta) == habitorio._normalizar(Texto(ruta)) == obtenido
    assert definicion(PurePath, "/Home/Ana").startswith(esperado)
    monkeypatch.undo()
    assert habitorio._normalizar("/Home/Ana") == "/home/ana"


def _como_posix_cambiando(antes, despues):
    # A host's as_posix that changes only a folder name no corner path holds.
    original = SABOR.as_posix

    def as_posix(self):
        return original(self).replace(antes, despues)

    return as_posix


# Patches that change only "Docs", made inside the parser's module (which
# the watchers count) or inside a class (whose version tag moves).
CAMBIOS_A_MEDIAS = {
    "parser": lambda parche: parche.setattr(
        SABOR.parser, "splitroot", _del_anfitrion(SABOR.parser, "splitroot", "Docs", "Otros")
    ),
    "clase": lambda parche: parche.setattr(SABOR, "as_posix", _como_posix_cambiando("Docs", "Otros")),
}


@pytest.mark.parametrize("cambio", CAMBIOS_A_MEDIAS.values(), ids=CAMBIOS_A_MEDIAS.keys())
def test_parche_hecho_mientras_el_modulo_se_prueba(habitorio, monkeypatch, cambio):
    # A host's os.fspath that patches pathlib the first time it runs: the
    # patch lands while the module checks itself against pathlib, on a name
    # the corner paths do not show, and the very call that was checking must
    # already answer as the patched pathlib does.
    assert habitorio._normalizar("/Home/Docs") == "/home/docs"
    hecho = []

    def fspath(p):
        if not hecho:
            hecho.append(True)
            cambio(monkeypatch)
        return _fspath(p)

    monkeypatch.setattr(os, "fspath", fspath)
    assert habitorio._normalizar("/Home/Docs") == definicion(PurePath, "/Home/Docs") == "/home/otros"


@pytest.mark.parametrize("entrada", ["/Home/Ana", SABOR("/Home/Ana")], ids=["str", "objeto"])
def test_interrupcion_mientras_el_modulo_se_prueba(habitorio, monkeypatch, entrada):
    # A KeyboardInterrupt raised in pathlib while the module checks itself
    # against it (here from the host's os.fspath) comes out of that call as
    # it came, even for a path object, which pathlib itself would not pass to
    # os.fspath; the next call, with os.fspath answering again, is pathlib's.
    assert habitorio._normalizar(entrada) == "/home/ana"
    hecho = []

    def fspath(p):
        if not hecho:
            hecho.append(True)
            raise KeyboardInterrupt
        return _fspath(p)

    monkeypatch.setattr(os, "fspath", fspath)
    with pytest.raises(KeyboardInterrupt):
        habitorio._normalizar(entrada)
    assert habitorio._normalizar(entrada) == definicion(PurePath, entrada) == "/home/ana"


@pytest.mark.parametrize("nombre", ["pathlib._local", "pathlib._abc", "os", "posixpath", "ntpath", "sys"])
def test_modulo_que_falta_en_sys_modules(habitorio, monkeypatch, nombre):
    # A host that drops one of the modules pathlib reads from sys.modules:
    # pathlib keeps its own references and answers as before, and so must the
    # module, without them.
    monkeypatch.delitem(sys.modules, nombre)
    for ruta in ["/Home/Ana/", "C:\\Users\\Ana", PurePath("/home", "Bob")]:
        assert respuesta(habitorio._normalizar, ruta) == respuesta(definicion, PurePath, ruta)
    mapa = habitorio.PerfilesDelEquipo("/home", "/home/ana", ("/home/bob",))
    assert mapa.es_de_otra_cuenta("/home/bob/x") is True


class _ListaQueMiente(list):
    # A list whose iteration yields another text than its items.
    def __iter__(self):
        return iter(["/Otra"])


class _TextoQueDiceVacio(str):
    # A text whose length says it is empty, as pathlib asks it.
    def __len__(self):
        return 0


# What a host may store as a path object's raw texts in place of pathlib's list of str.
CRUDOS = {
    "lista": lambda: _ListaQueMiente(["/Home/Ana"]),
    "tupla": lambda: ("/Home/Ana", "x"),
    "texto": lambda: [_TextoQueDiceVacio("/Home/Ana")],
}


@pytest.mark.parametrize("crudos", CRUDOS.values(), ids=CRUDOS.keys())
def test_textos_crudos_puestos_por_el_anfitrion(habitorio, crudos):
    objeto = SABOR("/x")
    objeto._raw_paths = crudos()
    assert respuesta(habitorio._normalizar, objeto) == respuesta(definicion, PurePath, objeto)
    mapa = habitorio.PerfilesDelEquipo("/home", "", ("/home/ana",))
    assert respuesta(mapa.es_de_otra_cuenta, objeto) == respuesta(
        regla_de_mapa, mapa, definicion(PurePath, objeto), habitorio.CARPETAS_COMPARTIDAS
    )


def test_objeto_sin_iniciar_falla_como_pathlib(habitorio):
    objeto = SABOR.__new__(SABOR)
    esperado = respuesta(definicion, PurePath, objeto)
    assert esperado[0] is AttributeError
    assert respuesta(habitorio._normalizar, objeto) == esperado
    mapa = habitorio.PerfilesDelEquipo("/home", "/home/ana", ())
    assert respuesta(mapa.es_de_otra_cuenta, objeto) == esperado


def test_subclase_de_la_clase_concreta_con_otro_parser(habitorio):
    # pathlib turns the backslashes of a Windows-flavoured object into "/"
    # when it builds a POSIX path of it; a subclass that binds another parser
    # is read as pathlib reads it, not as its base would be.
    base = pathlib.PosixPath if os.name != "nt" else pathlib.WindowsPath

    class Otra(base):
        parser = OTRO_PARSER

    objeto = Otra("C:\\Users\\Ana", "X")
    assert habitorio._normalizar(objeto) == definicion(PurePath, objeto)


class _CampoQueSeTraduce(str):
    # A str subclass that is also a data descriptor: getattr on the map
    # answers through it, whatever the instance dict holds.
    def __get__(self, objeto, tipo=None):
        return "/home" if objeto is not None else self

    def __set__(self, objeto, valor):
        vars(objeto)["perfil_propio"] = valor


def test_campo_de_clase_que_es_un_descriptor(habitorio):
    class Mapa(habitorio.PerfilesDelEquipo):
        perfil_propio = _CampoQueSeTraduce("/x")

    mapa = Mapa("/home", "/home/ana", ("/home/bob",))
    assert vars(mapa)["perfil_propio"] == "/home/ana"
    # The own profile is "/home" through the descriptor, so nothing under it
    # belongs to another account.
    assert mapa.es_de_otra_cuenta("/home/bob/x") is False


def corre_codigo_python(funcion, *args):
    """The qualified names of the Python functions that `funcion(*args)`
    runs, whether it returns or raises."""
    llamadas = []

    def perfil(marco, evento, arg):
        if evento == "call":
            llamadas.append(marco.f_code.co_qualname)

    sys.setprofile(perfil)
    try:
        funcion(*args)
    except Exception:
        pass
    finally:
        sys.setprofile(None)
    return llamadas


@pytest.mark.parametrize("ligada", [PurePath, OTRO_SABOR], ids=["PurePath", "otro-sabor"])
def test_pathlib_sin_tocar_no_corre_codigo_python(habitorio, monkeypatch, ligada):
    # With pathlib as it ships, the guard's allow-lists must take it for
    # pathlib's own on this interpreter (whatever its patch release and
    # platform): texts, path objects and maps are answered without running
    # any Python code.
    monkeypatch.setattr(habitorio, "PurePath", ligada)
    sabor = type(ligada())
    mapa = habitorio.PerfilesDelEquipo("/home", "/home/ana", ("/home/bob",))
    entradas = ["/Home/Bob/x", "C:\\Users\\Bob", sabor("/home/bob/x"), sabor("a", "b")]
    for entrada in entradas:  # the guard's first look runs pathlib
        habitorio._normalizar(entrada)
        mapa.es_de_otra_cuenta(entrada)
    for entrada in entradas[:3] + entradas[3:] * (sabor is PurePosixPath):
        assert corre_codigo_python(habitorio._normalizar, entrada) == [], entrada
        assert corre_codigo_python(mapa.es_de_otra_cuenta, entrada) == [], entrada


@pytest.mark.parametrize("valor", [False, "", 0], ids=repr)
def test_segundo_separador_que_no_es_el_del_parser(habitorio, monkeypatch, valor):
    # posixpath's altsep is None. A host's value that pathlib reads just the
    # same (any false one) changes no answer, but it is not posixpath's own:
    # the call goes to pathlib, as for any other patch.
    monkeypatch.setattr(habitorio, "PurePath", PurePosixPath)
    habitorio._normalizar("/Home/Ana/")  # the guard's first look runs pathlib
    assert corre_codigo_python(habitorio._normalizar, "/Home/Ana/") == []
    monkeypatch.setattr(posixpath, "altsep", valor)
    assert habitorio._normalizar("/Home/Ana/") == "/home/ana"
    assert corre_codigo_python(habitorio._normalizar, "/Home/Ana/") != []


def _funcion_del_anfitrion(p):
    return p


# Values a host binds in posixpath that look like its own: functions under
# names that only look special (capitals sort below "_", so a check loosened
# to "at most _" shows too), a class that claims a module which does not bind
# it, a built-in that belongs to no module.
GLOBALES_DEL_ANFITRION = {
    **{nombre: _funcion_del_anfitrion for nombre in ["X_y__", "_Y___", "__y_X", "__yX_", "____"]},
    "Cosa": type("Cosa", (), {"__module__": "ntpath"}),
    "maketrans": str.maketrans,
}


@pytest.mark.parametrize("nombre", list(GLOBALES_DEL_ANFITRION))
def test_global_del_anfitrion_en_posixpath(habitorio, monkeypatch, nombre):
    # Only names of the form __x__ are passed over among a parser module's
    # globals; any other value of the host's sends the call to pathlib.
    monkeypatch.setattr(habitorio, "PurePath", PurePosixPath)
    habitorio._normalizar("/Home/Ana/")  # the guard's first look runs pathlib
    assert corre_codigo_python(habitorio._normalizar, "/Home/Ana/") == []
    monkeypatch.setattr(posixpath, nombre, GLOBALES_DEL_ANFITRION[nombre], raising=False)
    assert habitorio._normalizar("/Home/Ana/") == "/home/ana"
    assert corre_codigo_python(habitorio._normalizar, "/Home/Ana/") != []


class _ClaveQueInterrumpe:
    """A key whose hash is that of the str `nombre`, so that a look-up of
    `nombre` may compare the two; once armed, the first such comparison
    raises KeyboardInterrupt."""

    def __init__(self, nombre):
        self.hash = hash(nombre)
        self.armada = False
        self.comparaciones = 0

    def __hash__(self):
        return self.hash

    def __eq__(self, otro):
        self.comparaciones += 1
        if self.armada:
            self.armada = False
            raise KeyboardInterrupt
        return False


# Where a host's key goes, the name it collides with, and whether plain
# Python reads that name while answering _normalizar (pathlib reads
# posixpath.altsep; the function reads PurePath from its namespace; nothing
# looks posixpath up in sys.modules).
CLAVES_AJENAS = [
    ("posixpath", lambda h: vars(posixpath), "altsep", True),
    ("espacio", lambda h: vars(h), "PurePath", True),
    ("sys.modules", lambda h: sys.modules, "posixpath", False),
    # Namespaces the guard alone reads: a module of pathlib's, the module
    # that made a built-in posixpath or ntpath binds, and the module a class
    # among pathlib's globals names.
    ("pathlib._local", lambda h: vars(pathlib._local), "PosixPath", False),
    ("modulo-de-nativas", lambda h: vars(sys.modules[os.name]), "__name__", False),
    ("collections.abc", lambda h: vars(sys.modules["collections.abc"]), "Sequence", False),
]


@pytest.mark.parametrize(
    ("donde", "dict_de", "nombre", "lo_lee_python"), CLAVES_AJENAS, ids=[c[0] for c in CLAVES_AJENAS]
)
def test_clave_ajena_que_choca_con_un_nombre(habitorio, monkeypatch, donde, dict_de, nombre, lo_lee_python):
    # A key that is not a str, in a namespace the module looks at, with the
    # hash of a name it looks up there: comparing it runs the host's code.
    # The module's own look must not, so the call does what plain Python
    # does: the host's KeyboardInterrupt comes out where Python itself reads
    # the name, and the host's code does not run where it does not.
    monkeypatch.setattr(habitorio, "PurePath", PurePosixPath)
    assert habitorio._normalizar("/Home/Ana") == "/home/ana"
    espacio = dict_de(habitorio)
    clave = _ClaveQueInterrumpe(nombre)
    valor = espacio.pop(nombre)
    espacio[clave] = None  # met first by a look-up of the name
    espacio[nombre] = valor
    try:
        # A change the module watches, so that it looks at everything again.
        monkeypatch.setattr(posixpath, "cambio_del_anfitrion", 1, raising=False)
        clave.armada, clave.comparaciones = True, 0
        if lo_lee_python:
            with pytest.raises(KeyboardInterrupt):
                habitorio._normalizar("/Home/Ana")
        else:
            assert habitorio._normalizar("/Home/Ana") == "/home/ana"
            assert clave.comparaciones == 0
    finally:
        del espacio[clave]
