"""What src.logica.habitorio shows its users: the names it binds, the metadata
of its functions, the profile-map class, the two caches, the argument errors
and the call-time lookup of every module-level name."""

import builtins
import collections
import dataclasses
import functools
import gc
import inspect
import os
import pathlib
import pickle
import sys
import traceback
import types
from pathlib import Path, PurePosixPath, PureWindowsPath

import pytest

from conftest import DUNDERS, hijo
from conftest import NOMBRES_HABITORIO as NOMBRES

MODULO = "src.logica.habitorio"

# What the import system itself puts in every module's namespace.
DUNDERS_IMPORTACION = set(DUNDERS)


# Dotted path from the module, and __annotations__ in declaration order.
FIRMAS = [
    ("_normalizar", [("ruta", "PurePath | str"), ("return", "str")]),
    ("_esta_en", [("texto", "str"), ("carpeta", "str"), ("return", "bool")]),
    ("PerfilesDelEquipo.es_de_otra_cuenta", [("ruta", "PurePath | str"), ("return", "bool")]),
    ("sid_usuario_actual", [("return", "str | None")]),
    ("identificador_cuenta_actual", [("return", "str | None")]),
    ("identificadores_cuentas_del_equipo", [("return", "set[str] | None")]),
    ("_perfiles_del_registro", [("return", "tuple[str | None, list[tuple[str, Path]]]")]),
    ("_hogares_de_otras_cuentas_unix", [("propio", "Path"), ("return", "list[Path]")]),
    ("perfiles_del_equipo", [("return", "PerfilesDelEquipo")]),
]
CACHEADAS = ("sid_usuario_actual", "perfiles_del_equipo")
CAMPOS = ("carpeta_perfiles", "perfil_propio", "otros_perfiles")


def leer(modulo, ruta):
    objeto = modulo
    for parte in ruta.split("."):
        objeto = getattr(objeto, parte)
    return objeto


def mapa(m):
    return m.PerfilesDelEquipo("/home", "/home/yo")


def entradas(error):
    return [marco.name for marco in traceback.extract_tb(error.__traceback__)]


# --- names -----------------------------------------------------------------


def test_nombres_ligados_en_orden():
    # A fresh process, so no other test can have reordered the namespace.
    nombres = hijo("hijo_importacion", "nombres", MODULO)
    assert set(nombres[: len(DUNDERS_IMPORTACION)]) == DUNDERS_IMPORTACION
    assert nombres[len(DUNDERS_IMPORTACION) :] == NOMBRES


def test_valores_de_los_nombres_importados(habitorio):
    assert habitorio.__builtins__ is builtins
    assert habitorio.functools is functools
    assert habitorio.os is os
    assert habitorio.sys is sys
    assert habitorio.dataclass is dataclasses.dataclass
    assert habitorio.Path is pathlib.Path
    assert habitorio.PurePath is pathlib.PurePath
    assert type(habitorio.__test__) is dict and habitorio.__test__ == {}
    assert habitorio.__doc__ is None
    assert not hasattr(habitorio, "__all__")


def test_carpetas_compartidas(habitorio):
    constante = habitorio.CARPETAS_COMPARTIDAS
    assert type(constante) is frozenset
    assert sorted(constante) == ["public", "shared"]
    assert all(type(nombre) is str for nombre in constante)


# --- function metadata --------------------------------------------------------


@pytest.mark.parametrize(("ruta", "anotaciones"), FIRMAS, ids=[f[0] for f in FIRMAS])
def test_metadatos_de_funcion(habitorio, ruta, anotaciones):
    funcion = leer(habitorio, ruta)
    cacheada = ruta in CACHEADAS
    assert hasattr(funcion, "cache_info") == cacheada
    assert hasattr(funcion, "cache_clear") == cacheada
    assert hasattr(funcion, "__wrapped__") == cacheada
    # A cached name is the wrapper; the function it wraps carries the same metadata.
    for objeto in [funcion, funcion.__wrapped__] if cacheada else [funcion]:
        assert objeto.__name__ == ruta.rpartition(".")[2]
        assert objeto.__qualname__ == ruta
        assert objeto.__module__ == MODULO
        assert objeto.__doc__ is None
        assert type(objeto.__annotations__) is dict
        assert list(objeto.__annotations__.items()) == anotaciones
        assert all(type(texto) is str for texto in objeto.__annotations__.values())


@pytest.mark.parametrize("quitar", ["del", "None"])
def test_anotaciones_borradas_como_en_python(habitorio, quitar):
    # As on a Python function: no annotations left, and each read after that
    # makes a fresh empty dict that then stays; the signature follows.
    def python(texto: "str", carpeta: "str") -> "bool": ...

    originales = habitorio._esta_en.__annotations__
    try:
        for funcion in (habitorio._esta_en, python):
            _quitar_anotaciones(funcion, quitar)
    finally:
        habitorio._esta_en.__annotations__ = originales


def _quitar_anotaciones(funcion, quitar):
    if quitar == "del":
        del funcion.__annotations__
    else:
        funcion.__annotations__ = None
    vacias = funcion.__annotations__
    assert vacias == {} and type(vacias) is dict
    assert funcion.__annotations__ is vacias
    assert str(inspect.signature(funcion)) == "(texto, carpeta)"
    vacias["texto"] = "str"
    assert funcion.__annotations__ == {"texto": "str"}


def test_metodo_enlazado_desde_instancia(habitorio):
    clase = habitorio.PerfilesDelEquipo
    funcion = clase.__dict__["es_de_otra_cuenta"]
    assert clase.es_de_otra_cuenta is funcion
    instancia = mapa(habitorio)
    metodo = instancia.es_de_otra_cuenta
    assert isinstance(metodo, types.MethodType)
    assert metodo.__self__ is instancia and metodo.__func__ is funcion
    for ruta, esperado in [("/home/otro/x", True), ("/home/yo/docs", False)]:
        assert metodo(ruta) is esperado
        assert funcion(instancia, ruta) is esperado


@pytest.mark.parametrize("ruta", [f[0] for f in FIRMAS if f[0] not in CACHEADAS])
def test_funcion_muestra_sus_referencias_al_recolector(habitorio, ruta):
    # The garbage collector sees what a function holds, as it does a Python
    # function's: its type, the namespace it reads its globals from, its
    # module's name, its names and its annotations.
    funcion = leer(habitorio, ruta)
    referencias = gc.get_referents(funcion)
    tenidas = [
        type(funcion),
        vars(habitorio),
        funcion.__module__,
        funcion.__name__,
        funcion.__qualname__,
        funcion.__annotations__,
    ]
    for tenida in tenidas:
        assert any(r is tenida for r in referencias), (tenida, referencias)


@pytest.mark.parametrize("ruta", [f[0] for f in FIRMAS if f[0] not in CACHEADAS])
def test_repr_y_pickle_de_funcion(habitorio, ruta):
    funcion = leer(habitorio, ruta)
    # The address as the platform's %p writes it, as for a Python function.
    texto = repr(funcion)
    inicio = f"<function {ruta} at 0x"
    assert texto.startswith(inicio) and texto.endswith(">")
    assert int(texto[len(inicio) : -1], 16) == id(funcion)
    # Pickled by reference, as Python functions are, over and over without
    # using up the name it is pickled by.
    nombre = funcion.__qualname__
    reserva = [nombre] * 1000
    gc.collect()
    antes = sys.getrefcount(nombre)
    pickles = 0
    for protocolo in range(pickle.HIGHEST_PROTOCOL + 1):
        for _ in range(100):
            assert pickle.loads(pickle.dumps(funcion, protocolo)) is funcion
            pickles += 1
    gc.collect()
    # A reference gained or lost per pickle would move the count by hundreds;
    # the interpreter's attribute cache, which the pickler's look-ups fill and
    # empty, may hold the name or let it go in between, a reference or two.
    assert abs(sys.getrefcount(nombre) - antes) < 10 < pickles
    assert len(reserva) == 1000


def test_anotaciones_se_cambian_solo_por_un_dict(habitorio, monkeypatch):
    funcion = habitorio._esta_en
    propias = funcion.__annotations__
    for valor in (5, [], "texto", ("a", "b")):
        with pytest.raises(TypeError, match="^__annotations__ must be set to a dict object$"):
            funcion.__annotations__ = valor
        assert funcion.__annotations__ is propias
    # Any dict, a subclass too, as a Python function takes it.
    for otras in ({"texto": "bytes"}, collections.OrderedDict(texto="bytes")):
        monkeypatch.setattr(funcion, "__annotations__", otras)
        assert funcion.__annotations__ is otras


# --- the profile-map class ------------------------------------------------------


def test_clase_perfiles_como_dataclass(habitorio):
    clase = habitorio.PerfilesDelEquipo
    assert type(clase) is type and clase.__bases__ == (object,)
    assert (clase.__name__, clase.__qualname__, clase.__module__) == ("PerfilesDelEquipo",) * 2 + (MODULO,)
    assert list(clase.__annotations__.items()) == [
        ("carpeta_perfiles", "str | None"),
        ("perfil_propio", "str | None"),
        ("otros_perfiles", "tuple[str, ...]"),
    ]
    campos = dataclasses.fields(clase)
    assert [(c.name, c.type, c.default) for c in campos] == [
        ("carpeta_perfiles", "str | None", dataclasses.MISSING),
        ("perfil_propio", "str | None", dataclasses.MISSING),
        ("otros_perfiles", "tuple[str, ...]", ()),
    ]
    assert all(c.default_factory is dataclasses.MISSING for c in campos)
    parametros = clase.__dataclass_params__
    assert (parametros.init, parametros.repr, parametros.eq, parametros.frozen) == (True,) * 4
    assert (parametros.order, parametros.unsafe_hash, parametros.kw_only, parametros.slots) == (False,) * 4
    assert clase.__match_args__ == CAMPOS
    assert "__slots__" not in clase.__dict__
    assert clase.__doc__ == (
        "PerfilesDelEquipo(carpeta_perfiles: 'str | None', perfil_propio: 'str | None', "
        "otros_perfiles: 'tuple[str, ...]' = ())"
    )


def test_instancias_de_perfiles(habitorio):
    clase = habitorio.PerfilesDelEquipo
    corto = clase("a", None)
    assert corto.otros_perfiles == ()
    assert repr(corto) == "PerfilesDelEquipo(carpeta_perfiles='a', perfil_propio=None, otros_perfiles=())"
    completo = clase(
        carpeta_perfiles="c:/users", perfil_propio="c:/users/yo", otros_perfiles=("c:/users/ana",)
    )
    assert (completo.carpeta_perfiles, completo.perfil_propio, completo.otros_perfiles) == (
        "c:/users",
        "c:/users/yo",
        ("c:/users/ana",),
    )
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'perfil_propio'"):
        clase(None)
    match completo:
        case clase(carpeta, propio, otros):
            assert (carpeta, propio, otros) == ("c:/users", "c:/users/yo", ("c:/users/ana",))
        case _:
            pytest.fail("positional class pattern did not match")
    copia = pickle.loads(pickle.dumps(completo))
    assert type(copia) is clase and copia == completo


def test_perfiles_igualdad_y_hash(habitorio):
    clase = habitorio.PerfilesDelEquipo
    a = clase("/home", "/home/yo", ("/home/ana",))
    b = clase("/home", "/home/yo", ("/home/ana",))
    assert a == b and a is not b
    assert hash(a) == hash(b) == hash(("/home", "/home/yo", ("/home/ana",)))
    assert a != clase("/home", "/home/yo")
    assert a != ("/home", "/home/yo", ("/home/ana",))

    class Derivada(clase):
        pass

    assert Derivada("/home", "/home/yo", ("/home/ana",)) != a


@pytest.mark.parametrize("campo", [*CAMPOS, "nuevo"])
def test_perfiles_congelado(habitorio, campo):
    instancia = habitorio.PerfilesDelEquipo("a", "b")
    with pytest.raises(dataclasses.FrozenInstanceError):
        setattr(instancia, campo, "x")
    with pytest.raises(dataclasses.FrozenInstanceError):
        delattr(instancia, campo)
    assert (instancia.carpeta_perfiles, instancia.perfil_propio, instancia.otros_perfiles) == ("a", "b", ())


# --- the two caches --------------------------------------------------------------


@pytest.mark.parametrize("nombre", CACHEADAS)
def test_cache_de_un_resultado(habitorio, nombre):
    envoltorio = getattr(habitorio, nombre)
    assert type(envoltorio) is type(functools.lru_cache(maxsize=1)(lambda: None))
    assert envoltorio.cache_parameters() == {"maxsize": 1, "typed": False}
    assert envoltorio.cache_info() == (0, 0, 1, 0)

    primero = envoltorio()
    assert envoltorio() is primero
    assert envoltorio.cache_info() == (1, 1, 1, 1)

    # The wrapped function runs its body each time and leaves the cache alone.
    directo = envoltorio.__wrapped__()
    assert directo == primero
    assert envoltorio.cache_info() == (1, 1, 1, 1)

    envoltorio.cache_clear()
    assert envoltorio.cache_info() == (0, 0, 1, 0)
    otra_vez = envoltorio()
    assert otra_vez == primero
    assert envoltorio.cache_info() == (0, 1, 1, 1)
    if primero is not None:
        assert otra_vez is not primero and directo is not primero


# Each case breaks the body of a cached function, then mends it again.
FALLOS_EN_CACHE = [
    ("sid_usuario_actual", "sys", types.SimpleNamespace(), AttributeError),
    ("perfiles_del_equipo", "Path", None, NameError),
    ("perfiles_del_equipo", "PerfilesDelEquipo", None, NameError),
]


@pytest.mark.parametrize(("nombre", "ligado", "sustituto", "tipo"), FALLOS_EN_CACHE)
def test_llamada_que_falla_no_se_guarda(habitorio, nombre, ligado, sustituto, tipo):
    envoltorio = getattr(habitorio, nombre)
    original = getattr(habitorio, ligado)
    if sustituto is None:
        delattr(habitorio, ligado)
    else:
        setattr(habitorio, ligado, sustituto)
    for _ in range(2):
        with pytest.raises(tipo) as fallo:
            envoltorio()
        assert f"{MODULO}.{nombre}" in entradas(fallo.value)
    assert envoltorio.cache_info() == (0, 2, 1, 0)
    setattr(habitorio, ligado, original)
    resultado = envoltorio()
    assert envoltorio() is resultado
    assert envoltorio.cache_info() == (1, 3, 1, 1)


# --- argument errors --------------------------------------------------------------

ERRORES_DE_LLAMADA = [
    (
        "sin_parametros_1",
        lambda m: m.identificador_cuenta_actual(1),
        "identificador_cuenta_actual() takes no arguments (1 given)",
    ),
    (
        "sin_parametros_2",
        lambda m: m.identificadores_cuentas_del_equipo(1, 2),
        "identificadores_cuentas_del_equipo() takes no arguments (2 given)",
    ),
    (
        "sin_parametros_clave",
        lambda m: m._perfiles_del_registro(x=1),
        "_perfiles_del_registro() takes no keyword arguments",
    ),
    (
        "sin_parametros_ambos",
        lambda m: m.identificador_cuenta_actual(1, x=1),
        "identificador_cuenta_actual() takes no keyword arguments",
    ),
    (
        "uno_sin_nada",
        lambda m: m._normalizar(),
        "_normalizar() takes exactly 1 positional argument (0 given)",
    ),
    (
        "uno_con_dos",
        lambda m: m._normalizar("a", "b"),
        "_normalizar() takes exactly 1 positional argument (2 given)",
    ),
    (
        "uno_falta_por_clave",
        lambda m: m._hogares_de_otras_cuentas_unix(otro=1),
        "_hogares_de_otras_cuentas_unix() got an unexpected keyword argument 'otro'",
    ),
    ("dos_con_uno", lambda m: m._esta_en("a"), "_esta_en() takes exactly 2 positional arguments (1 given)"),
    (
        "dos_con_tres",
        lambda m: m._esta_en("a", "b", "c"),
        "_esta_en() takes exactly 2 positional arguments (3 given)",
    ),
    (
        "dos_con_tres_y_clave",
        lambda m: m._esta_en("a", "b", "c", texto="d"),
        "_esta_en() got multiple values for keyword argument 'texto'",
    ),
    (
        "dos_con_tres_y_clave_extra",
        lambda m: m._esta_en("a", "b", "c", otra="d"),
        "_esta_en() got an unexpected keyword argument 'otra'",
    ),
    (
        "dos_con_tres_y_clave_libre",
        lambda m: m._esta_en("a", "b", "c", carpeta="d"),
        "_esta_en() got multiple values for keyword argument 'carpeta'",
    ),
    (
        "dos_falta_primero",
        lambda m: m._esta_en(carpeta="b"),
        "_esta_en() takes exactly 2 positional arguments (0 given)",
    ),
    (
        "dos_falta_segundo",
        lambda m: m._esta_en("a", otro="b"),
        "_esta_en() got an unexpected keyword argument 'otro'",
    ),
    (
        "dos_falta_segundo_repetida",
        lambda m: m._esta_en("a", texto="b"),
        "_esta_en() got multiple values for keyword argument 'texto'",
    ),
    (
        "uno_solo_clave_inesperada",
        lambda m: m._normalizar(rutas="x"),
        "_normalizar() got an unexpected keyword argument 'rutas'",
    ),
    (
        "dos_falta_tras_clave_valida",
        lambda m: m._esta_en(texto="a"),
        "_esta_en() takes exactly 2 positional arguments (1 given)",
    ),
    (
        "inesperada",
        lambda m: m._esta_en("a", "b", otro="c"),
        "_esta_en() got an unexpected keyword argument 'otro'",
    ),
    (
        "inesperada_tras_clave",
        lambda m: m._esta_en("a", carpeta="b", otro="c"),
        "_esta_en() got an unexpected keyword argument 'otro'",
    ),
    (
        "inesperada_solo_claves",
        lambda m: m._normalizar(ruta="a", otro="c"),
        "_normalizar() got an unexpected keyword argument 'otro'",
    ),
    (
        "repetida",
        lambda m: m._esta_en("a", "b", texto="c"),
        "_esta_en() got multiple values for keyword argument 'texto'",
    ),
    (
        "repetida_no_interna",
        lambda m: m._esta_en("a", **{"".join(["tex", "to"]): "b"}),
        "_esta_en() got multiple values for keyword argument 'texto'",
    ),
    (
        "repetida_uno",
        lambda m: m._normalizar("a", ruta="b"),
        "_normalizar() got multiple values for keyword argument 'ruta'",
    ),
    (
        "metodo_clase_sin_nada",
        lambda m: m.PerfilesDelEquipo.es_de_otra_cuenta(),
        "es_de_otra_cuenta() takes exactly 2 positional arguments (0 given)",
    ),
    (
        "metodo_clase_sin_ruta",
        lambda m: m.PerfilesDelEquipo.es_de_otra_cuenta(mapa(m)),
        "es_de_otra_cuenta() takes exactly 2 positional arguments (1 given)",
    ),
    (
        "metodo_enlazado_sin_ruta",
        lambda m: mapa(m).es_de_otra_cuenta(),
        "es_de_otra_cuenta() takes exactly 2 positional arguments (1 given)",
    ),
    (
        "metodo_enlazado_dos",
        lambda m: mapa(m).es_de_otra_cuenta("a", "b"),
        "es_de_otra_cuenta() takes exactly 2 positional arguments (3 given)",
    ),
    (
        "metodo_enlazado_self",
        lambda m: mapa(m).es_de_otra_cuenta("a", self=None),
        "es_de_otra_cuenta() got multiple values for keyword argument 'self'",
    ),
    (
        "metodo_enlazado_ruta",
        lambda m: mapa(m).es_de_otra_cuenta("a", ruta="b"),
        "es_de_otra_cuenta() got multiple values for keyword argument 'ruta'",
    ),
    (
        "metodo_inesperada",
        lambda m: mapa(m).es_de_otra_cuenta(ruta="a", otra=1),
        "es_de_otra_cuenta() got an unexpected keyword argument 'otra'",
    ),
    (
        "metodo_inesperada_sin_ruta",
        lambda m: mapa(m).es_de_otra_cuenta(otra=1),
        "es_de_otra_cuenta() got an unexpected keyword argument 'otra'",
    ),
    (
        "metodo_repetida_de_mas",
        lambda m: mapa(m).es_de_otra_cuenta("a", "b", ruta="c"),
        "es_de_otra_cuenta() got multiple values for keyword argument 'ruta'",
    ),
    (
        "cache_posicional",
        lambda m: m.sid_usuario_actual(1),
        "sid_usuario_actual() takes no arguments (1 given)",
    ),
    ("cache_clave", lambda m: m.sid_usuario_actual(x=1), "sid_usuario_actual() takes no keyword arguments"),
    (
        "cache_dos",
        lambda m: m.perfiles_del_equipo(1, 2),
        "perfiles_del_equipo() takes no arguments (2 given)",
    ),
    (
        "cache_clave_2",
        lambda m: m.perfiles_del_equipo(x=1),
        "perfiles_del_equipo() takes no keyword arguments",
    ),
]


@pytest.mark.parametrize(
    ("llamada", "texto"), [c[1:] for c in ERRORES_DE_LLAMADA], ids=[c[0] for c in ERRORES_DE_LLAMADA]
)
def test_errores_de_llamada(habitorio, llamada, texto):
    with pytest.raises(TypeError) as fallo:
        llamada(habitorio)
    assert type(fallo.value) is TypeError
    assert str(fallo.value) == texto
    # The arguments are refused before any body runs.
    assert not [e for e in entradas(fallo.value) if e.startswith(MODULO + ".")]
    for nombre in CACHEADAS:
        assert getattr(habitorio, nombre).cache_info().currsize == 0


def test_muchos_posicionales_y_una_clave():
    # In a child, so that a call that wrote past its room fails this test only.
    textos = hijo("hijo_muchos_argumentos", 3, 8, 9, 12, 100, 1000)
    for n, vistos in textos.items():
        assert vistos == [
            "_esta_en() got multiple values for keyword argument 'texto'",
            "_esta_en() got multiple values for keyword argument 'carpeta'",
            "_esta_en() got an unexpected keyword argument 'otra'",
            "_normalizar() got multiple values for keyword argument 'ruta'",
            "es_de_otra_cuenta() got multiple values for keyword argument 'ruta'",
        ], n


LLAMADAS_CON_CLAVES = [
    (lambda m: m._esta_en(texto="a/b", carpeta="a"), True),
    (lambda m: m._esta_en(carpeta="a", texto="a/b"), True),
    (lambda m: m._esta_en("a/b", carpeta="a"), True),
    (lambda m: m._esta_en(carpeta="a/b", texto="a"), False),
    (lambda m: m._normalizar(ruta="/Home/X/"), "/home/x"),
    (lambda m: m.PerfilesDelEquipo.es_de_otra_cuenta(ruta="/home/otro", self=mapa(m)), True),
    (lambda m: mapa(m).es_de_otra_cuenta(ruta="/home/yo/x"), False),
    # Keyword names built at run time are equal to the parameter names but not
    # the same (interned) objects.
    (lambda m: m._esta_en(**{"".join(["tex", "to"]): "a/b", "".join(["carp", "eta"]): "a"}), True),
    (lambda m: m._normalizar(**{"".join(["ru", "ta"]): "/Home/X/"}), "/home/x"),
]


@pytest.mark.parametrize(("llamada", "esperado"), LLAMADAS_CON_CLAVES)
def test_parametros_por_clave(habitorio, llamada, esperado):
    assert llamada(habitorio) == esperado


# Non-string keyword names cannot be written in Python source; the C calling
# convention can pass them, and that is what this table drives.
CLAVES_NO_TEXTO = [
    (lambda m: (m._esta_en, ("a", "b", "c"), (1,)), "_esta_en() keywords must be strings"),
    (lambda m: (m._normalizar, ("a", "c"), (1,)), "_normalizar() keywords must be strings"),
    (lambda m: (m._esta_en, ("a", "b", "c", "d"), (2.5, "otro")), "_esta_en() keywords must be strings"),
    (
        lambda m: (m.PerfilesDelEquipo.es_de_otra_cuenta, (mapa(m), "a", "c"), (1,)),
        "es_de_otra_cuenta() keywords must be strings",
    ),
    (
        lambda m: (m.identificador_cuenta_actual, ("c",), (1,)),
        "identificador_cuenta_actual() takes no keyword arguments",
    ),
]


@pytest.mark.parametrize(("preparar", "texto"), CLAVES_NO_TEXTO)
def test_claves_que_no_son_texto(habitorio, preparar, texto):
    testcapi = pytest.importorskip("_testcapi")
    # The helper passes the last len(kwnames) items as keyword values.
    assert testcapi.pyobject_vectorcall(habitorio._esta_en, ("x/y", "x"), ("carpeta",)) is True
    funcion, argumentos, claves = preparar(habitorio)
    with pytest.raises(TypeError) as fallo:
        testcapi.pyobject_vectorcall(funcion, argumentos, claves)
    assert str(fallo.value) == texto


# --- call-time lookup ---------------------------------------------------------------


def _windows_con_sid(m):
    m.sys = types.SimpleNamespace(platform="win32")
    m.sid_usuario_actual = lambda: "S-1-5-21-7"


# The pure path class of the family the host does not use.
AJENA = pathlib.PurePosixPath if os.name == "nt" else pathlib.PureWindowsPath


def normal(clase, ruta):
    return clase(ruta).as_posix().casefold().rstrip("/")


# The call that reads `os` on this host: the account id on POSIX, the
# expansion of the registry's profile folders on Windows.
if sys.platform == "win32":
    OTRO_OS = types.SimpleNamespace(path=types.SimpleNamespace(expandvars=lambda _: "X:\\otra"))
    OS_REEMPLAZADO = (
        lambda m: setattr(m, "os", OTRO_OS),
        lambda m: m._perfiles_del_registro()[0],
        "X:\\otra",
    )
    OS_LEIDO = (lambda m: m._perfiles_del_registro(), "_perfiles_del_registro")
else:
    OS_REEMPLAZADO = (
        lambda m: setattr(m, "os", types.SimpleNamespace(getuid=lambda: 4242)),
        lambda m: m.identificador_cuenta_actual(),
        "uid:4242",
    )
    OS_LEIDO = (lambda m: m.identificador_cuenta_actual(), "identificador_cuenta_actual")

def _respuesta_o_error(llamada):
    try:
        return llamada()
    except Exception as error:
        return f"{type(error).__name__}: {error}"


# (what is rebound, the call that must see it, the answer it must then give)
REEMPLAZOS = [
    (
        "PurePath",
        lambda m: setattr(m, "PurePath", AJENA),
        lambda m: m._normalizar("C:\\Users\\Ana\\"),
        normal(AJENA, "C:\\Users\\Ana\\"),
    ),
    (
        "_normalizar",
        lambda m: setattr(m, "_normalizar", lambda ruta: "/home/ajena/" + ruta),
        lambda m: mapa(m).es_de_otra_cuenta("x"),
        True,
    ),
    (
        "_esta_en",
        lambda m: setattr(m, "_esta_en", lambda texto, carpeta: True),
        lambda m: mapa(m).es_de_otra_cuenta("/home/otro/x"),
        False,
    ),
    (
        "CARPETAS_COMPARTIDAS",
        lambda m: setattr(m, "CARPETAS_COMPARTIDAS", frozenset()),
        lambda m: mapa(m).es_de_otra_cuenta("/home/public/x"),
        True,
    ),
    (
        # Another of the module's own functions is no stand-in for this one.
        "_esta_en_por_normalizar",
        lambda m: setattr(m, "_normalizar", m._esta_en),
        lambda m: _respuesta_o_error(lambda: mapa(m).es_de_otra_cuenta("/home/otro/x")),
        "TypeError: _esta_en() takes exactly 2 positional arguments (1 given)",
    ),
    ("os", *OS_REEMPLAZADO),
    ("sys_y_sid", _windows_con_sid, lambda m: m.identificador_cuenta_actual(), "S-1-5-21-7"),
]


@pytest.mark.parametrize(
    ("cambiar", "llamar", "esperado"), [r[1:] for r in REEMPLAZOS], ids=[r[0] for r in REEMPLAZOS]
)
def test_reemplazo_cambia_la_siguiente_llamada(habitorio, cambiar, llamar, esperado):
    antes = llamar(habitorio)
    assert antes != esperado
    cambiar(habitorio)
    assert llamar(habitorio) == esperado


def test_reemplazos_sin_vigilantes_de_dict():
    # With no dict watcher left for the module, it still sees every change.
    pytest.importorskip("_testcapi")
    v = hijo("hijo_sin_vigilantes")
    propio, ajeno = ("c:/a", "c:\\a") if os.name == "nt" else ("c:\\a", "c:/a")
    assert v == {
        "antes": [propio, False],
        "PurePath": "c:/a",
        "os.name": ajeno,
        "CARPETAS_COMPARTIDAS": True,
        "_esta_en": True,
        "_normalizar": False,
    }


def test_esta_en_borrado_mientras_se_recorren_los_otros(habitorio, monkeypatch):
    # A host's _esta_en that removes itself: the next entry finds no _esta_en.
    def esta_en(texto, carpeta):
        monkeypatch.delattr(habitorio, "_esta_en")
        return False

    monkeypatch.setattr(habitorio, "_esta_en", esta_en)
    mapa = habitorio.PerfilesDelEquipo("/home", "", ("/srv/a", "/srv/b"))
    with pytest.raises(NameError) as fallo:
        mapa.es_de_otra_cuenta("/srv/b/x")
    assert fallo.value.name == "_esta_en"


class _ComoCarla(str):
    """A member that stands for "carla" by its hash and comparison, whatever its characters."""

    def __hash__(self):
        return hash("carla")

    def __eq__(self, otro):
        return otro == "carla"


class _SoloCarla(frozenset):
    def __contains__(self, segmento):
        return segmento == "carla"


@pytest.mark.parametrize(
    "compartidas",
    [
        pytest.param(frozenset({"carla"} | {f"c{i}" for i in range(8)}), id="nueve"),
        pytest.param(frozenset({_ComoCarla("dora")}), id="miembro-que-se-compara-a-su-manera"),
        pytest.param(_SoloCarla({"dora"}), id="subclase-que-pregunta-a-su-manera"),
        pytest.param(frozenset({"carla", 1}), id="con-un-numero"),
        pytest.param(frozenset({type("Texto", (str,), {})("carla")}), id="con-una-subclase"),
        pytest.param({"carla"}, id="set"),
        pytest.param(["carla", 1], id="lista"),
    ],
)
def test_compartidas_de_otras_formas(habitorio, compartidas):
    mapa = habitorio.PerfilesDelEquipo("/home", "/home/ana")
    habitorio.CARPETAS_COMPARTIDAS = compartidas
    assert mapa.es_de_otra_cuenta("/home/Carla/x") is False
    assert mapa.es_de_otra_cuenta("/home/dora/x") is True
    assert mapa.es_de_otra_cuenta("/home/public/x") is True


def test_compartidas_nuevas_donde_estuvieron_las_viejas(habitorio):
    # A new set bound where an old one lay in memory is read afresh. The old
    # member stays alive here, so that what it held cannot be mistaken.
    mapa = habitorio.PerfilesDelEquipo("/home", "/home/ana")
    vieja, nueva = "".join(["vie", "ja"]), "".join(["nue", "va"])
    habitorio.CARPETAS_COMPARTIDAS = frozenset((vieja,))
    assert mapa.es_de_otra_cuenta("/home/vieja/x") is False
    direccion = id(habitorio.CARPETAS_COMPARTIDAS)
    habitorio.CARPETAS_COMPARTIDAS = None
    otras = []  # kept, so that each try takes another block
    for _ in range(10_000):
        conjunto = frozenset((nueva,))
        if id(conjunto) == direccion:
            break
        otras.append(conjunto)
    else:
        # An allocator that never hands freed memory out again (AddressSanitizer's
        # quarantine) cannot make the case.
        pytest.skip("no new set was given the old one's memory")
    habitorio.CARPETAS_COMPARTIDAS = conjunto
    assert mapa.es_de_otra_cuenta("/home/nueva/x") is False
    assert mapa.es_de_otra_cuenta("/home/vieja/x") is True


def test_mapa_sigue_al_espacio_de_nombres(habitorio, monkeypatch):
    mapa = habitorio.PerfilesDelEquipo("/home", "/home/ana", ("/home/bob",))
    assert mapa.es_de_otra_cuenta("/home/Carla/x") is True
    monkeypatch.setattr(habitorio, "CARPETAS_COMPARTIDAS", frozenset({"carla"}))
    assert mapa.es_de_otra_cuenta("/home/Carla/x") is False
    monkeypatch.setattr(habitorio, "CARPETAS_COMPARTIDAS", ["carla", 1])
    assert mapa.es_de_otra_cuenta("/home/Carla/x") is False
    assert mapa.es_de_otra_cuenta("/home/public/x") is True
    esta_en = habitorio._esta_en
    monkeypatch.setattr(habitorio, "_esta_en", lambda texto, carpeta: carpeta == "/home/bob")
    assert mapa.es_de_otra_cuenta("/elsewhere") is True
    monkeypatch.setattr(habitorio, "_esta_en", esta_en)
    monkeypatch.setattr(habitorio, "_normalizar", lambda ruta: "/home/ana/x")
    assert mapa.es_de_otra_cuenta("/home/bob/y") is False
    monkeypatch.setattr(habitorio, "PurePath", PureWindowsPath)
    monkeypatch.undo()
    assert mapa.es_de_otra_cuenta("/home/bob/y") is True


def test_la_clase_del_modulo_decide_en_cada_llamada(habitorio, monkeypatch):
    vistos = []

    class Registrada(PurePosixPath):
        def __init__(self, *partes):
            vistos.append(partes)
            super().__init__(*partes)

    assert habitorio._normalizar("C:\\A") == ("c:/a" if os.name == "nt" else "c:\\a")
    monkeypatch.setattr(habitorio, "PurePath", Registrada)
    assert habitorio._normalizar("/Home/Ana") == "/home/ana"
    assert habitorio._normalizar(Path("/x")) == "/x"
    assert vistos == [("/Home/Ana",), (Path("/x"),)]
    monkeypatch.setattr(habitorio, "PurePath", PureWindowsPath)
    assert habitorio._normalizar("C:\\A") == "c:/a"
    monkeypatch.delattr(habitorio, "PurePath")
    with pytest.raises(NameError, match="name 'PurePath' is not defined"):
        habitorio._normalizar("/x")
    monkeypatch.setattr(habitorio, "PurePath", lambda ruta: PurePosixPath("/Otra"), raising=False)
    assert habitorio._normalizar("/x") == "/otra"


def test_purepath_de_los_builtins(habitorio, monkeypatch):
    monkeypatch.delattr(habitorio, "PurePath")
    monkeypatch.setattr(builtins, "PurePath", PureWindowsPath, raising=False)
    assert habitorio._normalizar("C:\\A") == "c:/a"
    monkeypatch.setattr(builtins, "PurePath", PurePosixPath)
    assert habitorio._normalizar("C:\\A") == "c:\\a"
    monkeypatch.setattr(habitorio, "PurePath", PureWindowsPath, raising=False)
    assert habitorio._normalizar("C:\\A") == "c:/a"


# (name removed from the namespace, a call whose body needs it, whose entry the traceback shows)
BORRADOS = [
    ("PurePath", lambda m: m._normalizar("a"), "_normalizar"),
    ("_normalizar", lambda m: mapa(m).es_de_otra_cuenta("/x"), "PerfilesDelEquipo.es_de_otra_cuenta"),
    ("_esta_en", lambda m: mapa(m).es_de_otra_cuenta("/x"), "PerfilesDelEquipo.es_de_otra_cuenta"),
    (
        "CARPETAS_COMPARTIDAS",
        lambda m: mapa(m).es_de_otra_cuenta("/home/otro/x"),
        "PerfilesDelEquipo.es_de_otra_cuenta",
    ),
    ("sys", lambda m: m.identificador_cuenta_actual(), "identificador_cuenta_actual"),
    ("os", *OS_LEIDO),
    ("Path", lambda m: m.perfiles_del_equipo(), "perfiles_del_equipo"),
    ("PerfilesDelEquipo", lambda m: m.perfiles_del_equipo(), "perfiles_del_equipo"),
]


@pytest.mark.parametrize(("nombre", "llamar", "entrada"), BORRADOS, ids=[b[0] for b in BORRADOS])
def test_nombre_borrado_da_name_error(habitorio, nombre, llamar, entrada):
    delattr(habitorio, nombre)
    with pytest.raises(NameError) as fallo:
        llamar(habitorio)
    assert type(fallo.value) is NameError
    assert str(fallo.value) == f"name '{nombre}' is not defined"
    assert fallo.value.name == nombre
    assert f"{MODULO}.{entrada}" in entradas(fallo.value)


def test_name_error_sugiere_un_nombre_cercano(habitorio, monkeypatch):
    monkeypatch.delattr(habitorio, "sys")
    monkeypatch.setattr(habitorio, "sys_", sys, raising=False)
    with pytest.raises(NameError) as fallo:
        habitorio.identificador_cuenta_actual()
    texto = "".join(traceback.format_exception(fallo.value))
    assert "NameError: name 'sys' is not defined. Did you mean: 'sys_'?" in texto


def test_builtins_del_modulo_y_no_del_llamador(habitorio, monkeypatch):
    monkeypatch.delattr(habitorio, "PurePath")
    # A caller that runs with builtins of its own does not lend them.
    ajenos = {"PurePath": pathlib.PureWindowsPath}
    with pytest.raises(NameError) as fallo:
        exec("m._normalizar('C:\\\\A')", {"__builtins__": ajenos, "m": habitorio})
    assert fallo.value.name == "PurePath"
    # The namespace's own __builtins__ answers, a dict as well as a module...
    monkeypatch.setitem(vars(habitorio), "__builtins__", ajenos)
    assert habitorio._normalizar("C:\\A\\") == "c:/a"
    monkeypatch.setitem(vars(habitorio), "__builtins__", types.SimpleNamespace(PurePath=None))
    with pytest.raises(TypeError):
        habitorio._normalizar("x")  # neither a dict nor a module: no mapping
    # ...and without one, the interpreter's builtins module does.
    monkeypatch.delitem(vars(habitorio), "__builtins__")
    monkeypatch.setattr(builtins, "PurePath", pathlib.PureWindowsPath, raising=False)
    assert habitorio._normalizar("C:\\A\\") == "c:/a"
    assert eval("m._normalizar('C:\\\\A')", {"__builtins__": {}, "m": habitorio}) == "c:/a"


def test_importaciones_pasan_por___import__(habitorio, monkeypatch):
    original = builtins.__import__
    pedidas = []

    def importar(nombre, globales=None, locales=None, desde=(), nivel=0):
        if globales is vars(habitorio):
            pedidas.append([nombre, locales, desde, nivel])
            if nombre in ("pwd", "winreg", "win32api"):
                raise ImportError(f"refused {nombre}")
        return original(nombre, globales, locales, desde, nivel)

    monkeypatch.setattr(builtins, "__import__", importar)
    posix = types.SimpleNamespace(platform="linux")
    monkeypatch.setattr(habitorio, "sys", posix)
    assert habitorio.identificadores_cuentas_del_equipo() is None
    with pytest.raises(ImportError, match="refused pwd"):
        habitorio._hogares_de_otras_cuentas_unix("/home/x")
    with pytest.raises(ImportError, match="refused winreg"):
        habitorio._perfiles_del_registro()
    monkeypatch.setattr(habitorio, "sys", types.SimpleNamespace(platform="win32"))
    habitorio.sid_usuario_actual.cache_clear()
    assert habitorio.sid_usuario_actual() is None
    assert pedidas == [
        ["pwd", None, None, 0],
        ["pwd", None, None, 0],
        ["winreg", None, None, 0],
        ["win32api", None, None, 0],
    ]


def test_builtins_sin___import__(habitorio, monkeypatch):
    # The platform modules are imported through the namespace's builtins:
    # without __import__ there, the import fails as the statement would.
    monkeypatch.setattr(habitorio, "sys", types.SimpleNamespace(platform="linux"))
    monkeypatch.setitem(vars(habitorio), "__builtins__", {"PurePath": pathlib.PurePosixPath})
    with pytest.raises(ImportError, match="^__import__ not found$"):
        habitorio._hogares_de_otras_cuentas_unix("/home/ana")
    with pytest.raises(ImportError, match="^__import__ not found$"):
        habitorio._perfiles_del_registro()
    assert habitorio.identificadores_cuentas_del_equipo() is None


def test_builtins_como_respaldo(habitorio, monkeypatch):
    monkeypatch.setattr(builtins, "PurePath", AJENA, raising=False)
    # The module namespace comes first...
    assert habitorio._normalizar("C:\\A\\") == normal(pathlib.PurePath, "C:\\A\\")
    # ...and the builtins answer when the namespace lacks the name.
    del habitorio.PurePath
    assert habitorio._normalizar("C:\\A\\") == normal(AJENA, "C:\\A\\")


def test_entrada_de_traza_al_salir_de_un_cuerpo(habitorio):
    with pytest.raises(TypeError) as esperado:
        pathlib.PurePath(None)
    for _ in range(2):
        with pytest.raises(TypeError) as fallo:
            habitorio._normalizar(None)
        assert str(fallo.value) == str(esperado.value)
        assert entradas(fallo.value).count(f"{MODULO}._normalizar") == 1

    # Nested bodies each add their own entry, outermost first.
    with pytest.raises(TypeError) as fallo:
        mapa(habitorio).es_de_otra_cuenta(None)
    nombres = entradas(fallo.value)
    exterior = nombres.index(f"{MODULO}.PerfilesDelEquipo.es_de_otra_cuenta")
    assert nombres[exterior + 1] == f"{MODULO}._normalizar"
