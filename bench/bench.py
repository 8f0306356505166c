"""Speed of src.logica.habitorio beside a plain-Python equivalent and a floor.

For each case the table gives the native time per call, the time of the same
call on bench/habitorio_python.py (what a host would write instead), the
speed-up, and for the text functions the floor: one str.casefold() call on the
same text, which is about the least any normalisation can cost from Python.
Times are the minimum over repeats of timeit loops (nanoseconds per call).
The "posix" rows keep the module's own PurePath (pathlib.PurePath, POSIX rules
on this system); the "windows" rows bind pathlib.PureWindowsPath in both
modules, and their path objects are PureWindowsPath. The import rows time
`import src.logica.<name>` in a fresh interpreter each time (the standard
modules and the package already loaded), the median over many such runs, against
the same import of bench/habitorio_python.py and of bench/vitrela_python.py (the
six bindings of vitrela in plain Python) read from a fresh bytecode cache. Those
two, and the floor of an extension module that binds one constant (bench/piso.cpp,
which `make bench` builds), are imported as submodules of a package of their own,
so that each import searches a folder not yet listed, as that of src.logica.<name>
does; the runs of all of them take turns. A second table splits the same
imports into the import system's three steps: finding the module, making the
module object (an extension's library loaded and its create step run) and
executing it (a plain module's bytecode cache read and run).

    .venv/bin/python bench/bench.py [--repeat N] [--strict] [--piso FOLDER] [--imports]

LOGICA_RAIZ names the tree to import the modules from (default: the
repository), as for the tests.
"""

import argparse
import os
import pathlib
import pwd
import py_compile
import shutil
import statistics
import subprocess
import sys
import sysconfig
import tempfile
import timeit
import types
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
RAIZ = Path(os.environ.get("LOGICA_RAIZ", REPO)).resolve()
sys.path.insert(0, str(RAIZ))
sys.path.insert(1, str(Path(__file__).resolve().parent))

import habitorio_python as puro  # noqa: E402
import src.logica.habitorio as nativo  # noqa: E402

# Targets of the text functions: speed-up over plain Python, and how many
# times the casefold floor they may cost; and of building the map of 10,000
# accounts, over plain Python.
META_TEXTO = 25.0
META_PATH = 40.0
META_PISO = 2.5
META_MAPA = 4.0
# The guard's look after a change (its checks and the self-check against
# pathlib), in nanoseconds: well under a millisecond.
META_REVISION_NS = 500_000
# Import in a fresh interpreter: speed-up over the plain-Python module.
META_IMPORT = 1.3
META_IMPORT_VITRELA = 1.1

MAPAS = {
    "posix": dict(
        carpeta_perfiles="/home",
        perfil_propio="/home/ana",
        otros_perfiles=(
            "/home/bob",
            "/home/carla",
            "/home/dario",
            "/home/elena",
            "/home/fede",
            "/home/gema",
            "/home/hugo",
            "/home/irene",
            "/home/jorge",
            "/srv/kiosco",
            "/var/lib/postgresql",
            "/home/luis",
        ),
    ),
    "windows": dict(
        carpeta_perfiles="c:/users",
        perfil_propio="c:/users/ana",
        otros_perfiles=(
            "c:/users/bob",
            "c:/users/carla",
            "c:/users/dario",
            "c:/users/elena",
            "c:/users/fede",
            "c:/users/gema",
            "c:/users/hugo",
            "c:/users/irene",
            "c:/windows/system32/config/systemprofile",
            "c:/windows/serviceprofiles/localservice",
            "c:/windows/serviceprofiles/networkservice",
            "c:/users/luis",
        ),
    ),
}

# Path text for the normalisation rows, and one path per rule of the
# other-account test: own profile, another profile (the last entry), the
# profiles-folder rule, and none of them.
TEXTOS = {
    "posix": {
        "normalizar": "/home/Ana/Documentos/Informe 2024/",
        "propio": "/home/Ana/Documentos/informe.txt",
        "otro": "/home/Luis/Musica/disco",
        "carpeta": "/home/Zoe/Escritorio",
        "nada": "/mnt/Datos/proyecto",
    },
    "windows": {
        "normalizar": "C:\\Users\\Ana\\Documents\\Informe 2024\\",
        "propio": "C:\\Users\\Ana\\Documents\\informe.docx",
        "otro": "C:\\Users\\Luis\\Music\\disco",
        "carpeta": "C:\\Users\\Zoe\\Desktop",
        "nada": "D:\\Datos\\proyecto",
    },
}

CLASES = {
    "posix": (pathlib.PurePath, pathlib.Path),
    "windows": (pathlib.PureWindowsPath, pathlib.PureWindowsPath),
}


class Medida:
    """One statement, timed in loops of about 10 ms; keeps its best loop."""

    def __init__(self, stmt, **variables):
        self.timer = timeit.Timer(stmt, globals=variables)
        numero, tiempo = self.timer.autorange()
        self.numero = max(1, int(numero * 0.01 / max(tiempo, 1e-9)))
        self.mejor = float("inf")

    def ronda(self):
        self.mejor = min(self.mejor, self.timer.timeit(self.numero) / self.numero * 1e9)


def medir(repeat, *stmts):
    """Nanoseconds per execution of each (stmt, variables) pair, the minimum
    over `repeat` loops; the loops of all of them take turns, so that a load
    that comes and goes on the machine falls on each alike. None stays None."""
    medidas = [None if s is None else Medida(s[0], **s[1]) for s in stmts]
    for _ in range(repeat):
        for m in medidas:
            if m is not None:
                m.ronda()
    return [None if m is None else m.mejor for m in medidas]


class Tabla:
    def __init__(self):
        self.filas = []
        self.fallos = []
        self.fases = {}  # the import steps of each module, when measured

    def fila(self, caso, entrada, nat, py, piso=None, meta_vs_py=None, meta_piso=None):
        ratio = py / nat if py else None
        sobre_piso = nat / piso if piso else None
        notas = []
        if meta_vs_py is not None:
            bien = ratio >= meta_vs_py
            notas.append(f"{'ok' if bien else 'MISSED'} >={meta_vs_py:g}x")
            if not bien:
                self.fallos.append(f"{caso} [{entrada}]: {ratio:.1f}x < {meta_vs_py:g}x")
        if meta_piso is not None:
            bien = sobre_piso <= meta_piso
            notas.append(f"{'ok' if bien else 'MISSED'} <={meta_piso:g}x floor")
            if not bien:
                self.fallos.append(f"{caso} [{entrada}]: {sobre_piso:.2f}x the floor > {meta_piso:g}x")
        self.filas.append((caso, entrada, nat, py, ratio, piso, sobre_piso, ", ".join(notas)))
        print(f"  {caso} [{entrada}] done", file=sys.stderr)

    def fila_con_metas(self, caso, entrada, nat, py, piso, es_texto):
        """A row held to the targets: those of text for a str, of path objects otherwise."""
        if es_texto:
            self.fila(caso, entrada, nat, py, piso, META_TEXTO, META_PISO)
        else:
            self.fila(caso, entrada, nat, py, piso, META_PATH)

    def imprimir(self):
        anchos = ("<38", "<16", ">10", ">10", ">9", ">9", ">9", "")
        cabecera = ("case", "input", "native", "python", "speed-up", "floor", "nat/floor", "target")

        def linea(celdas):
            return " ".join(f"{c:{a}}" for c, a in zip(celdas, anchos, strict=True)).rstrip()

        print(linea(cabecera))
        print("-" * 132)
        for caso, entrada, nat, py, ratio, piso, sobre, notas in self.filas:
            print(linea((caso, entrada, fmt(nat), fmt(py), fmtx(ratio), fmt(piso), fmtx(sobre), notas)))


def fmt(ns):
    if ns is None:
        return "-"
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e4:
        return f"{ns / 1e3:.1f} us"
    return f"{ns:.0f} ns"


def fmtx(x):
    return "-" if x is None else f"{x:.1f}x" if x >= 10 else f"{x:.2f}x"


def con_reglas(clase):
    """Binds `clase` as PurePath in both modules."""
    nativo.PurePath = clase
    puro.PurePath = clase


def textos(tabla, repeat):
    for reglas in ("posix", "windows"):
        pura, concreta = CLASES[reglas]
        con_reglas(pura)
        t = TEXTOS[reglas]
        nombre_path = concreta.__name__
        entradas = [("str", t["normalizar"]), (nombre_path, concreta(t["normalizar"]))]
        if reglas == "posix":
            # Two raw segments, as Path.home() / "x" makes them.
            entradas.append((f"{nombre_path} / str", concreta(t["normalizar"]) / "Musica"))
        for etiqueta, ruta in entradas:
            assert nativo._normalizar(ruta) == puro._normalizar(ruta)
            es_texto = isinstance(ruta, str)
            nat, py, piso = medir(
                repeat,
                ("f(a)", dict(f=nativo._normalizar, a=ruta)),
                ("f(a)", dict(f=puro._normalizar, a=ruta)),
                ("a.casefold()", dict(a=t["normalizar"])) if es_texto else None,
            )
            tabla.fila_con_metas(f"_normalizar ({reglas})", etiqueta, nat, py, piso, es_texto)
        if reglas == "posix":
            # Non-ASCII text is folded by str.casefold itself: no target, shown for scale.
            acentos = "/home/José/Música/Ñandú"
            nat, py, piso = medir(
                repeat,
                ("f(a)", dict(f=nativo._normalizar, a=acentos)),
                ("f(a)", dict(f=puro._normalizar, a=acentos)),
                ("a.casefold()", dict(a=acentos)),
            )
            tabla.fila(f"_normalizar ({reglas})", "str, non-ASCII", nat, py, piso)

        mapa = MAPAS[reglas]
        texto, carpeta = mapa["otros_perfiles"][-1] + "/musica", mapa["otros_perfiles"][-1]
        nat, py, piso = medir(
            repeat,
            ("f(a, b)", dict(f=nativo._esta_en, a=texto, b=carpeta)),
            ("f(a, b)", dict(f=puro._esta_en, a=texto, b=carpeta)),
            ("a.casefold()", dict(a=texto)),
        )
        tabla.fila(f"_esta_en ({reglas})", "str", nat, py, piso)

        m_nat = nativo.PerfilesDelEquipo(**mapa)
        m_py = puro.PerfilesDelEquipo(**mapa)
        for regla in ("propio", "otro", "carpeta", "nada"):
            for etiqueta, ruta in (("str", t[regla]), (nombre_path, concreta(t[regla]))):
                assert m_nat.es_de_otra_cuenta(ruta) == m_py.es_de_otra_cuenta(ruta), (regla, ruta)
                es_texto = isinstance(ruta, str)
                nat, py, piso = medir(
                    repeat,
                    ("m.es_de_otra_cuenta(a)", dict(m=m_nat, a=ruta)),
                    ("m.es_de_otra_cuenta(a)", dict(m=m_py, a=ruta)),
                    ("a.casefold()", dict(a=t[regla])) if es_texto else None,
                )
                caso = f"es_de_otra_cuenta ({reglas}, {regla})"
                tabla.fila_con_metas(caso, etiqueta, nat, py, piso, es_texto)
    con_reglas(pathlib.PurePath)


def revision(tabla, repeat):
    """What a change that the guard sees costs the next call: two rebindings
    of a name in the module namespace and two calls, against the same in a
    namespace nobody watches; half the difference is one look."""
    uno, otro = (frozenset(list(nativo.CARPETAS_COMPARTIDAS)) for _ in range(2))
    ajeno = types.ModuleType("ajeno")
    stmt = "ns.CARPETAS_COMPARTIDAS = a; f(r); ns.CARPETAS_COMPARTIDAS = b; f(r)"
    con, sin = medir(
        repeat,
        (stmt, dict(ns=nativo, f=nativo._normalizar, r="/home/Ana", a=uno, b=otro)),
        (stmt, dict(ns=ajeno, f=nativo._normalizar, r="/home/Ana", a=uno, b=otro)),
    )
    nativo.CARPETAS_COMPARTIDAS = uno
    costo = max(con - sin, 0) / 2
    bien = costo <= META_REVISION_NS
    nota = f"{'ok' if bien else 'MISSED'} <={fmt(META_REVISION_NS)}"
    if not bien:
        tabla.fallos.append(f"guard after a change: {fmt(costo)} > {fmt(META_REVISION_NS)}")
    tabla.filas.append(("guard after a change", "self-check", costo, None, None, None, None, nota))


def base_de_cuentas(n):
    """A stand-in `pwd` module listing `n` accounts, most of them ordinary."""
    entradas = []
    for i in range(n):
        if i < 60:
            uid, hogar = i, f"/var/lib/servicio{i}"
        elif i % 50 == 0:
            uid, hogar = 1000 + i, "/nonexistent"
        else:
            uid, hogar = 1000 + i, f"/home/Usuario{i:05d}"
        entradas.append(pwd.struct_passwd((f"u{i}", "x", uid, uid, "", hogar, "/bin/sh")))
    modulo = types.ModuleType("pwd")
    modulo.getpwall = lambda: list(entradas)
    return modulo


def mapa_del_equipo(tabla, repeat):
    for modulo in (nativo, puro):
        modulo.perfiles_del_equipo.cache_clear()
        modulo.perfiles_del_equipo()
    nat, py = medir(
        repeat, ("f()", dict(f=nativo.perfiles_del_equipo)), ("f()", dict(f=puro.perfiles_del_equipo))
    )
    tabla.fila("perfiles_del_equipo(), cached", "-", nat, py)
    verdadero = sys.modules["pwd"]
    sys.modules["pwd"] = base_de_cuentas(10_000)
    try:

        def frio(modulo):
            def llamar():
                modulo.perfiles_del_equipo.cache_clear()
                return modulo.perfiles_del_equipo()

            return min(timeit.repeat(llamar, number=1, repeat=max(3, repeat // 3))) * 1e9

        campos = ("carpeta_perfiles", "perfil_propio", "otros_perfiles")
        a, b = nativo.perfiles_del_equipo(), puro.perfiles_del_equipo()
        assert [getattr(a, c) for c in campos] == [getattr(b, c) for c in campos]
        tabla.fila(
            "perfiles_del_equipo(), cold", "10,000 accounts", frio(nativo), frio(puro), meta_vs_py=META_MAPA
        )
    finally:
        sys.modules["pwd"] = verdadero
        nativo.perfiles_del_equipo.cache_clear()
        puro.perfiles_del_equipo.cache_clear()


PAQUETE = "gemelos"


def paquete_de_gemelos(carpeta, piso):
    """The package `gemelos` in `carpeta`: the plain-Python modules, each with
    its bytecode cache written as the import system writes it, and the floor
    module when there is one. Returns the floor's module name, or None."""
    paquete = carpeta / PAQUETE
    paquete.mkdir()
    (paquete / "__init__.py").write_text("")
    for nombre in ("habitorio_python", "vitrela_python"):
        destino = paquete / f"{nombre}.py"
        shutil.copyfile(Path(__file__).resolve().parent / f"{nombre}.py", destino)
        py_compile.compile(
            str(destino), doraise=True, invalidation_mode=py_compile.PycInvalidationMode.TIMESTAMP
        )
    archivo = Path(piso) / f"piso{sysconfig.get_config_var('EXT_SUFFIX')}" if piso else None
    if archivo is None or not archivo.is_file():
        return None
    shutil.copyfile(archivo, paquete / archivo.name)
    return "piso"


def en_turnos(codigo, casos, entorno, rondas):
    """Runs `codigo.format(*casos[caso])` in a fresh interpreter `rondas`
    times for each case, the cases taking turns; returns, for each case, the
    numbers each run printed, in microseconds."""
    veces = {caso: [] for caso in casos}
    orden = list(casos)
    for ronda in range(rondas):
        # Each round starts one module further on, so no module always follows the same one.
        for caso in orden[ronda % len(orden) :] + orden[: ronda % len(orden)]:
            salida = subprocess.run(
                [sys.executable, "-c", codigo.format(*casos[caso])],
                capture_output=True,
                text=True,
                env=entorno,
                cwd=str(RAIZ),
                check=True,
            )
            veces[caso].append([float(x) * 1e6 for x in salida.stdout.split()])
    return veces


# The import as the import system runs it, in three steps: finding the module
# (listing its folder, looking for a package, then a file), making the module
# object (for an extension, loading the library and its create step), and
# executing it (for plain Python, reading the bytecode cache and running it).
FASES = (
    "import time, functools, os, sys, dataclasses, datetime, pathlib, importlib.util, {0}\n"
    "reloj = time.perf_counter\n"
    "t0 = reloj()\n"
    "ficha = importlib.util.find_spec('{0}.{1}')\n"
    "t1 = reloj()\n"
    "modulo = importlib.util.module_from_spec(ficha)\n"
    "t2 = reloj()\n"
    "sys.modules[ficha.name] = modulo\n"
    "ficha.loader.exec_module(modulo)\n"
    "t3 = reloj()\n"
    "print(t1 - t0, t2 - t1, t3 - t2)\n"
)


def importacion(tabla, repeat, piso):
    """Import time in a fresh interpreter, the standard modules and the
    module's package already loaded: the median of many runs, the runs of
    every module taking turns, so that a load that comes and goes on the
    machine falls on each alike; then the same imports in their three steps."""
    codigo = (
        "import time, functools, os, sys, dataclasses, datetime, pathlib, {0}\n"
        "t = time.perf_counter()\n"
        "import {0}.{1}\n"
        "print(time.perf_counter() - t)\n"
    )
    # In build/, on the file system of the modules, since listing a folder and
    # opening a file are part of what is timed.
    (REPO / "build").mkdir(exist_ok=True)
    with tempfile.TemporaryDirectory(dir=REPO / "build") as temporal:
        nombre_piso = paquete_de_gemelos(Path(temporal), piso)
        entorno = dict(os.environ)
        entorno["PYTHONPATH"] = os.pathsep.join([str(RAIZ), temporal])
        casos = {
            "habitorio": ("src.logica", "habitorio"),
            "habitorio_python": (PAQUETE, "habitorio_python"),
            "vitrela": ("src.logica", "vitrela"),
            "vitrela_python": (PAQUETE, "vitrela_python"),
        }
        if nombre_piso:
            casos["piso"] = (PAQUETE, nombre_piso)
        rondas = max(31, 4 * repeat)
        veces = en_turnos(codigo, casos, entorno, rondas)
        fases = en_turnos(FASES, casos, entorno, rondas)
    mediana = {caso: statistics.median(v[0] for v in vs) * 1e3 for caso, vs in veces.items()}
    tabla.fila(
        "import",
        "habitorio",
        mediana["habitorio"],
        mediana["habitorio_python"],
        meta_vs_py=META_IMPORT,
    )
    tabla.fila(
        "import",
        "vitrela",
        mediana["vitrela"],
        mediana["vitrela_python"],
        mediana.get("piso"),
        meta_vs_py=META_IMPORT_VITRELA,
    )
    if nombre_piso:
        tabla.fila("import", "floor: 1 constant", mediana["piso"], mediana["vitrela_python"])
    tabla.fases = {
        caso: [statistics.median(v[i] for v in vs) for i in range(3)] for caso, vs in fases.items()
    }


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--repeat", type=int, default=25, help="timed loops per measurement (default 25)")
    parser.add_argument("--strict", action="store_true", help="exit with status 1 when a target is missed")
    parser.add_argument(
        "--piso",
        metavar="FOLDER",
        help="folder holding the floor module of the import rows, built from bench/piso.cpp "
        "(`make bench` builds it and passes its folder); without it there is no floor row",
    )
    parser.add_argument("--imports", action="store_true", help="the import rows alone")
    args = parser.parse_args()

    print(f"native modules from {RAIZ / 'src' / 'logica'}; Python {sys.version.split()[0]}", file=sys.stderr)
    tabla = Tabla()
    if not args.imports:
        textos(tabla, args.repeat)
        revision(tabla, max(3, args.repeat // 5))
        mapa_del_equipo(tabla, args.repeat)
    importacion(tabla, args.repeat, args.piso)
    print()
    tabla.imprimir()
    print()
    print("The imports in three steps (medians, microseconds):")
    print(f"{'module':<20}{'find':>10}{'create':>10}{'exec':>10}")
    for caso, (buscar, crear, ejecutar) in tabla.fases.items():
        print(f"{caso:<20}{buscar:>10.1f}{crear:>10.1f}{ejecutar:>10.1f}")
    print()
    if tabla.fallos:
        print("Targets missed:")
        for fallo in tabla.fallos:
            print("  " + fallo)
        if args.strict:
            sys.exit(1)
    else:
        print(
            f"All targets met: text inputs >= {META_TEXTO:g}x plain Python and <= {META_PISO:g}x the "
            f"casefold floor, path objects >= {META_PATH:g}x, the guard's look after a change "
            f"<= {fmt(META_REVISION_NS)}, a cold map of 10,000 accounts "
            f">= {META_MAPA:g}x, the import of habitorio >= {META_IMPORT:g}x and of vitrela "
            f">= {META_IMPORT_VITRELA:g}x."
        )


if __name__ == "__main__":
    main()
