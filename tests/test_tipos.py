"""The modules as their users' tools see them: signatures, help() and the type stubs."""

import ast
import importlib.machinery
import inspect
import io
import os
import pydoc
import re
import shutil
import subprocess
import sys

import pytest

from conftest import RAIZ, REPO, correr

STUBS = REPO / "src" / "logica"
MUESTRA = REPO / "tests" / "muestra_tipos"

FIRMAS = {
    "_normalizar": "(ruta: 'PurePath | str') -> 'str'",
    "_esta_en": "(texto: 'str', carpeta: 'str') -> 'bool'",
    "sid_usuario_actual": "() -> 'str | None'",
    "identificador_cuenta_actual": "() -> 'str | None'",
    "identificadores_cuentas_del_equipo": "() -> 'set[str] | None'",
    "_perfiles_del_registro": "() -> 'tuple[str | None, list[tuple[str, Path]]]'",
    "_hogares_de_otras_cuentas_unix": "(propio: 'Path') -> 'list[Path]'",
    "perfiles_del_equipo": "() -> 'PerfilesDelEquipo'",
}
EN_CACHE = {"sid_usuario_actual", "perfiles_del_equipo"}
FIRMA_METODO = "(self, ruta: 'PurePath | str') -> 'bool'"


def funciones(modulo):
    """Every function of the module, with the cached ones unwrapped, and the method."""
    halladas = {n: getattr(modulo, n) for n in FIRMAS}
    halladas.update({n: f.__wrapped__ for n, f in halladas.items() if n in EN_CACHE})
    halladas["es_de_otra_cuenta"] = vars(modulo.PerfilesDelEquipo)["es_de_otra_cuenta"]
    return halladas


# --- inspect.signature and help() -------------------------------------------------------------


@pytest.mark.parametrize("nombre", FIRMAS)
def test_firma_de_cada_funcion(habitorio, nombre):
    funcion = getattr(habitorio, nombre)
    objetos = [funcion, funcion.__wrapped__] if nombre in EN_CACHE else [funcion]
    for objeto in objetos:
        firma = inspect.signature(objeto)
        assert str(firma) == FIRMAS[nombre]
        for parametro in firma.parameters.values():
            assert parametro.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
            assert parametro.default is inspect.Parameter.empty
            assert parametro.annotation == funcion.__annotations__[parametro.name]
        assert firma.return_annotation == funcion.__annotations__["return"]


def test_firma_del_metodo_sin_y_con_instancia(habitorio):
    clase = habitorio.PerfilesDelEquipo
    assert str(inspect.signature(clase.es_de_otra_cuenta)) == FIRMA_METODO
    self_ = inspect.signature(clase.es_de_otra_cuenta).parameters["self"]
    assert self_.annotation is inspect.Parameter.empty
    ligado = clase("/home", "/home/ana").es_de_otra_cuenta
    assert str(inspect.signature(ligado)) == "(ruta: 'PurePath | str') -> 'bool'"


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        (("/a", "/a"), {}),
        (("/a",), {"carpeta": "/a"}),
        ((), {"carpeta": "/a", "texto": "/a/b"}),
        ((), {}),
        (("/a",), {}),
        (("/a", "/a", "/a"), {}),
        (("/a",), {"texto": "/a"}),
        (("/a", "/a"), {"otra": "/a"}),
    ],
)
def test_la_firma_acepta_lo_que_acepta_la_llamada(habitorio, args, kwargs):
    # What inspect says about a call and what the call itself does must agree.
    firma = inspect.signature(habitorio._esta_en)
    try:
        firma.bind(*args, **kwargs)
        liga = True
    except TypeError:
        liga = False
    try:
        habitorio._esta_en(*args, **kwargs)
        llama = True
    except TypeError:
        llama = False
    assert liga == llama


def test_help_muestra_las_firmas(habitorio):
    salida = io.StringIO()
    pydoc.Helper(output=salida).help(habitorio)
    texto = salida.getvalue()
    publicas = [n for n in FIRMAS if not n.startswith("_")]
    for nombre in publicas:
        assert f"{nombre}{FIRMAS[nombre]}" in texto
    assert f"es_de_otra_cuenta{FIRMA_METODO}" in texto
    assert "(...)" not in texto

    salida = io.StringIO()
    pydoc.Helper(output=salida).help(habitorio._esta_en)
    assert f"_esta_en{FIRMAS['_esta_en']}" in salida.getvalue()


def test_firmas_y_help_no_cambian_la_superficie(habitorio):
    antes_modulo = list(vars(habitorio))
    antes = {n: (dict(f.__annotations__), dict(vars(f))) for n, f in funciones(habitorio).items()}
    pydoc.render_doc(habitorio, renderer=pydoc.plaintext)
    for nombre, funcion in funciones(habitorio).items():
        inspect.signature(funcion)
        assert funcion.__doc__ is None
        assert (funcion.__annotations__, vars(funcion)) == antes[nombre]
    assert list(vars(habitorio)) == antes_modulo


@pytest.fixture
def esta_en(habitorio):
    funcion = habitorio._esta_en
    yield funcion
    vars(funcion).pop("__signature__", None)


def test_una_firma_puesta_en_la_funcion_manda(esta_en):
    # As on Python functions, an assigned __signature__ is what inspect reports,
    # and deleting it brings back the one made from the parameters.
    propia = inspect.Signature([inspect.Parameter("x", inspect.Parameter.POSITIONAL_ONLY)])
    esta_en.__signature__ = propia
    assert inspect.signature(esta_en) is propia
    assert vars(esta_en) == {"__signature__": propia}
    del esta_en.__signature__
    assert str(inspect.signature(esta_en)) == FIRMAS["_esta_en"]
    with pytest.raises(AttributeError):
        del esta_en.__signature__


# --- the stubs against the runtime -------------------------------------------------------------


def _texto(nodo):
    return None if nodo is None else ast.unparse(nodo)


def _declaraciones_del_stub():
    """Functions of habitorio.pyi as {name: (parameters, annotations)}, cached ones apart."""
    arbol = ast.parse((STUBS / "habitorio.pyi").read_text(encoding="utf-8"))
    funciones_stub, en_cache, campos = {}, {}, None

    def funcion(nodo):
        parametros = [a.arg for a in nodo.args.args]
        anotaciones = {a.arg: _texto(a.annotation) for a in nodo.args.args if a.annotation}
        anotaciones["return"] = _texto(nodo.returns)
        return parametros, anotaciones

    for nodo in arbol.body:
        if isinstance(nodo, ast.FunctionDef):
            funciones_stub[nodo.name] = funcion(nodo)
        elif isinstance(nodo, ast.AnnAssign) and _texto(nodo.annotation).startswith("_EnCache["):
            en_cache[nodo.target.id] = nodo.annotation.slice
        elif isinstance(nodo, ast.ClassDef) and nodo.name == "PerfilesDelEquipo":
            campos = [(c.target.id, _texto(c.annotation), _texto(c.value)) for c in nodo.body
                      if isinstance(c, ast.AnnAssign)]
            for metodo in nodo.body:
                if isinstance(metodo, ast.FunctionDef):
                    funciones_stub[metodo.name] = funcion(metodo)
    return funciones_stub, en_cache, campos


def test_el_stub_declara_lo_que_el_modulo_tiene(habitorio):
    # stubtest compares parameter names, not the annotation texts, and cannot see
    # through lru_cache; this closes both gaps.
    funciones_stub, en_cache, campos = _declaraciones_del_stub()
    runtime = funciones(habitorio)
    propias = {n for n, v in vars(habitorio).items()
               if callable(v) and not isinstance(v, type) and v.__module__ == habitorio.__name__}
    assert set(funciones_stub) | set(en_cache) == propias | {"es_de_otra_cuenta"}
    assert set(en_cache) == {n for n in FIRMAS if hasattr(getattr(habitorio, n), "cache_info")}
    for nombre, (parametros, anotaciones) in funciones_stub.items():
        assert parametros == list(inspect.signature(runtime[nombre]).parameters), nombre
        assert anotaciones == runtime[nombre].__annotations__, nombre
    for nombre, retorno in en_cache.items():
        assert runtime[nombre].__annotations__ == {"return": _texto(retorno)}, nombre

    clase = habitorio.PerfilesDelEquipo
    assert [(n, t) for n, t, _ in campos] == list(clase.__annotations__.items())
    por_defecto = {n: v for n, _, v in campos if v is not None}
    assert por_defecto == {"otros_perfiles": "()"} and clase.otros_perfiles == ()


@pytest.fixture(scope="module")
def arbol_tipado(tmp_path_factory):
    """A tree where `src.logica` holds the built modules under test beside the stubs.

    The built modules come from LOGICA_RAIZ's tree (the repository's by default),
    the stubs always from the repository.
    """
    raiz = tmp_path_factory.mktemp("tipado")
    logica = raiz / "src" / "logica"
    logica.mkdir(parents=True)
    shutil.copy(RAIZ / "src" / "__init__.py", raiz / "src" / "__init__.py")
    shutil.copy(RAIZ / "src" / "logica" / "__init__.py", logica / "__init__.py")
    for modulo in ("habitorio", "vitrela"):
        construidos = [RAIZ / "src" / "logica" / f"{modulo}{sufijo}"
                       for sufijo in importlib.machinery.EXTENSION_SUFFIXES]
        construido = next(c for c in construidos if c.exists())
        # A copy rather than a symbolic link, which the Windows build (under Wine at
        # least) does not import through.
        shutil.copy(construido, logica / construido.name)
        shutil.copy(STUBS / f"{modulo}.pyi", logica / f"{modulo}.pyi")
    return raiz


def herramienta(arbol, *argumentos):
    """Runs a mypy tool in `arbol`, importing nothing from outside it."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH")}
    return subprocess.run(
        [sys.executable, *argumentos],
        capture_output=True,
        text=True,
        timeout=600,
        cwd=arbol,
        env=env,
    )


def test_stubtest_contra_los_modulos_construidos(arbol_tipado):
    hecho = herramienta(arbol_tipado, "-m", "mypy.stubtest", "src.logica.habitorio", "src.logica.vitrela")
    assert hecho.returncode == 0, hecho.stdout + hecho.stderr
    # It really checked the built modules in the tree, not some other copy.
    donde = herramienta(arbol_tipado, REPO / "tests" / "hijo_origen.py", "src.logica.habitorio")
    assert donde.stdout.strip().startswith(str(arbol_tipado)), donde.stdout + donde.stderr


@pytest.fixture(scope="module")
def informe_mypy(arbol_tipado):
    """mypy --strict over the host sample and the misuse sample, as {file: [(line, code)]}."""
    archivos = [MUESTRA / "anfitrion.py", MUESTRA / "mal_uso.py"]
    hecho = herramienta(arbol_tipado, "-m", "mypy", "--strict", "--cache-dir", str(arbol_tipado / ".cache"),
                        "--no-pretty", "--show-error-codes", *map(str, archivos))
    errores = {}
    for linea in hecho.stdout.splitlines():
        if ": error: " not in linea:
            continue
        hallado = re.fullmatch(r"(.+?):(\d+): error: .*  \[([\w-]+)\]", linea)
        assert hallado, linea
        errores.setdefault(os.path.basename(hallado[1]), []).append((int(hallado[2]), hallado[3]))
    assert hecho.stderr == "", hecho.stderr
    return errores, hecho.stdout


def test_codigo_anfitrion_pasa_mypy_strict(informe_mypy):
    errores, salida = informe_mypy
    assert set(errores) <= {"mal_uso.py"}, salida


def test_codigo_anfitrion_corre_contra_los_modulos():
    hecho = correr(MUESTRA / "anfitrion.py")
    assert hecho.returncode == 0, hecho.stderr
    assert "1.2 (2026-11-25)" in hecho.stdout


def test_mal_uso_lo_informa_mypy(informe_mypy):
    errores, salida = informe_mypy
    esperados = []
    lineas = (MUESTRA / "mal_uso.py").read_text(encoding="utf-8").splitlines()
    for numero, linea in enumerate(lineas, 1):
        marca = re.search(r"#\s*error:\s*([\w-]+)", linea)
        if marca:
            esperados.append((numero, marca[1]))
    assert esperados
    assert sorted(errores.get("mal_uso.py", [])) == esperados, salida
