"""Mutation pass: how many one-line slips in the C++ sources does the suite catch?

universalmutator writes every one-line slip of each source file given. The
slips are taken in an order drawn from the draw number (--semilla), so that a
run can be repeated; each is compiled, and kept only when it compiles and its
object code differs from the original's (a slip that compiles to the same
code cannot be caught by any test). The first --muestra slips kept are the
sample. Each is built in a tree of its own under build/mutacion (a copy of the
sources, so src/logica/*.so is never touched) and the suite is run against it
through LOGICA_RAIZ with -x, the test files nearest the slipped file first:
first without the long allocation-failure sweeps, then, if it got through,
the sweeps alone. A slip whose run outlasts --limite seconds counts as killed
(a hang is a failure a user would notice) and is marked so in the log.

The pass ends with a table of the slips that survived and the kill rate;
stopped early (Ctrl-C or SIGTERM), with the table of the slips it ran.

Run with the venv's python from the repository root (`make mutation`).
"""

from __future__ import annotations

import argparse
import json
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
FUENTES_POR_DEFECTO = ["src/logica/comun", "src/logica/habitorio"]
EXTENSIONES = (".cpp", ".hpp")


@dataclass
class Desliz:
    """One slip: `original` at line `linea` of `archivo` becomes `cambiada`."""

    archivo: str  # relative to the repository root
    linea: int
    original: str
    cambiada: str
    texto: str  # the whole slipped file


def listar_fuentes(nombres: list[str]) -> list[str]:
    archivos = []
    for nombre in nombres:
        ruta = (REPO / nombre).resolve()
        if ruta.is_dir():
            archivos += sorted(p for p in ruta.iterdir() if p.suffix in EXTENSIONES)
        elif ruta.is_file():
            archivos.append(ruta)
        else:
            sys.exit(f"mutacion: {nombre}: no such file or folder")
    return [str(p.relative_to(REPO)) for p in archivos]


_LITERAL_O_COMENTARIO = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|//.*|/\*.*?\*/', re.DOTALL)


def sin_comentarios(linea: str) -> str:
    """The line's code: comments dropped, literals kept, spaces collapsed."""

    def cambio(m: re.Match[str]) -> str:
        return " " if m.group(0).startswith("/") else m.group(0)

    return " ".join(_LITERAL_O_COMENTARIO.sub(cambio, linea).split())


def generar(archivo: str, carpeta: Path, vpy: str) -> list[Desliz]:
    """Every slip universalmutator writes for `archivo`, as Desliz records."""
    destino = carpeta / archivo.replace("/", "__")
    destino.mkdir(parents=True)
    subprocess.run(
        [
            vpy,
            "-m",
            "universalmutator.genmutants",
            str(REPO / archivo),
            "cpp",
            "--noCheck",
            "--mutantDir",
            str(destino),
        ],
        check=True,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        cwd=destino,
    )
    original = (REPO / archivo).read_text().splitlines(keepends=True)
    deslices = []
    for mutante in sorted(destino.iterdir(), key=lambda p: int(p.name.split(".")[-2])):
        texto = mutante.read_text()
        lineas = texto.splitlines(keepends=True)
        if len(lineas) != len(original):
            continue
        distintas = [i for i, (a, b) in enumerate(zip(original, lineas, strict=True)) if a != b]
        if len(distintas) != 1:
            continue
        i = distintas[0]
        # A slip inside a comment changes no code: no need to compile it.
        if sin_comentarios(original[i]) == sin_comentarios(lineas[i]):
            continue
        deslices.append(Desliz(archivo, i + 1, original[i].strip(), lineas[i].strip(), texto))
    return deslices


def sobrevivientes(registro: Path) -> list[Desliz]:
    """The slips that a pass's log (its output, or registro.txt) lists as
    survivors, made again on the sources as they are now; each line slipped
    must still read as it did."""
    cabeza = None
    deslices = []
    for linea in registro.read_text().splitlines():
        m = re.match(r"\[\d+/\d+\] (\S+?):(\d+): (.*?)  ->  (.*)$", linea)
        if m:
            cabeza = m
        elif cabeza and linea.strip().startswith("survived"):
            archivo, numero, original, cambiada = cabeza.groups()
            numero = int(numero)
            lineas = (REPO / archivo).read_text().splitlines(keepends=True)
            actual = lineas[numero - 1]
            if actual.strip() != original:
                sys.exit(f"mutacion: {archivo}:{numero} no longer reads {original!r}")
            lineas[numero - 1] = actual[: len(actual) - len(actual.lstrip())] + cambiada + "\n"
            deslices.append(Desliz(archivo, numero, original, cambiada, "".join(lineas)))
            cabeza = None
    return deslices


class Arbol:
    """The private tree: a copy of the sources, its CMake build, and the
    package folder (raiz) the suite imports from."""

    def __init__(self, base: Path, python: str, jobs: str):
        self.base = base
        self.fuente = base / "fuente"
        self.obra = base / "obra"
        self.raiz = base / "raiz"
        self.jobs = jobs
        # Built afresh: objects left by a pass that was stopped may be a slip's.
        for carpeta in (self.fuente, self.obra, self.raiz):
            if carpeta.exists():
                shutil.rmtree(carpeta)
        self.fuente.mkdir(parents=True)
        for nombre in ("CMakeLists.txt", "cmake", "src", "bench"):
            origen = REPO / nombre
            if origen.is_dir():
                shutil.copytree(
                    origen,
                    self.fuente / nombre,
                    ignore=shutil.ignore_patterns("*.so", "*.pyd", "__pycache__"),
                )
            else:
                shutil.copy2(origen, self.fuente / nombre)
        paquete = self.raiz / "src" / "logica"
        paquete.mkdir(parents=True, exist_ok=True)
        shutil.copy(REPO / "src/__init__.py", self.raiz / "src/__init__.py")
        shutil.copy(REPO / "src/logica/__init__.py", paquete / "__init__.py")
        # Built as the release build is, so that the object code compared is
        # the code users get.
        subprocess.run(
            [
                "cmake",
                "-S",
                str(self.fuente),
                "-B",
                str(self.obra),
                "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                f"-DPython_EXECUTABLE={python}",
                f"-DLOGICA_DESTINO={paquete}",
                "-DLOGICA_ESTRICTO=OFF",
            ],
            check=True,
            stdout=subprocess.DEVNULL,
        )
        self.construir(comprobar=True)
        comandos = json.loads((self.obra / "compile_commands.json").read_text())
        self.comandos = {}  # source, relative to the repository root -> (folder, argv, object)
        for c in comandos:
            argv = shlex.split(c["command"])
            objeto = argv[argv.index("-o") + 1]
            fuente = str(Path(c["file"]).resolve().relative_to(self.fuente.resolve()))
            if not fuente.startswith("src/"):
                continue  # the bench's floor module, which the default build leaves out
            self.comandos[fuente] = (c["directory"], argv, Path(c["directory"]) / objeto)
        self.objetos = {f: o.read_bytes() for f, (_, _, o) in self.comandos.items()}
        self.codigo = {f: self.codigo_de(o) for f, (_, _, o) in self.comandos.items()}

    def construir(self, comprobar: bool = False) -> bool:
        r = subprocess.run(
            ["cmake", "--build", str(self.obra), "-j", self.jobs],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        if comprobar and r.returncode:
            sys.exit("mutacion: the private tree does not build unchanged")
        return r.returncode == 0

    @staticmethod
    def codigo_de(objeto: Path) -> bytes:
        """The object file less its debug sections: what the code compiles to."""
        with tempfile.NamedTemporaryFile(suffix=".o") as f:
            subprocess.run(["objcopy", "--strip-debug", str(objeto), f.name], check=True)
            return Path(f.name).read_bytes()

    def usuarios(self, archivo: str) -> list[str]:
        """The translation units that compile `archivo` (itself, or those that
        include the header, directly or not)."""
        if archivo in self.comandos:
            return [archivo]
        return [f for f, (_, _, o) in self.comandos.items() if archivo in self._dependencias(o)]

    def _dependencias(self, objeto: Path) -> set[str]:
        d = Path(str(objeto) + ".d")
        texto = d.read_text().replace("\\\n", " ") if d.exists() else ""
        raiz = str(self.fuente.resolve()) + "/"
        return {t[len(raiz) :] for t in texto.split() if t.startswith(raiz)}

    def escribir(self, archivo: str, texto: str) -> None:
        (self.fuente / archivo).write_text(texto)

    def restaurar(self, archivo: str) -> None:
        """The original source back, and every original object written anew
        after it, so that the next build only links."""
        self.escribir(archivo, (REPO / archivo).read_text())
        for f, (_, _, o) in self.comandos.items():
            if o.read_bytes() != self.objetos[f]:
                o.write_bytes(self.objetos[f])
            os.utime(o)

    def recompilado(self, archivo: str) -> bool:
        """Whether the objects of the units that use `archivo` are no longer
        the original ones (the build saw the slip)."""
        return any(self.comandos[f][2].read_bytes() != self.objetos[f] for f in self.usuarios(archivo))

    def compilar_aparte(self, fuente: str, salida: Path) -> bool:
        carpeta, argv, _ = self.comandos[fuente]
        argv = list(argv)
        argv[argv.index("-o") + 1] = str(salida)
        for opcion in ("-MD", "-MMD"):
            while opcion in argv:
                argv.remove(opcion)
        for opcion in ("-MT", "-MF"):
            while opcion in argv:
                i = argv.index(opcion)
                del argv[i : i + 2]
        r = subprocess.run(argv, cwd=carpeta, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return r.returncode == 0

    def vale(self, d: Desliz) -> bool:
        """Whether the slip compiles in every unit that uses its file and
        changes the object code of at least one."""
        self.escribir(d.archivo, d.texto)
        distinto = False
        try:
            with tempfile.TemporaryDirectory() as tmp:
                for fuente in self.usuarios(d.archivo):
                    salida = Path(tmp) / "desliz.o"
                    if not self.compilar_aparte(fuente, salida):
                        return False
                    distinto = distinto or self.codigo_de(salida) != self.codigo[fuente]
            return distinto
        finally:
            self.restaurar(d.archivo)


def pruebas_cercanas(archivo: str) -> list[str]:
    """The suite's test files, those nearest `archivo` first: named after it,
    then by how often they mention it, then the rest."""
    tema = Path(archivo).stem
    puntos = []
    for t in sorted((REPO / "tests").glob("test_*.py")):
        nombre = t.stem.removeprefix("test_")
        menciones = t.read_text().count(tema)
        cerca = tema in nombre or nombre in tema
        puntos.append((not cerca, -menciones, str(t.relative_to(REPO))))
    return [p for *_, p in sorted(puntos)]


def correr(arbol: Arbol, d: Desliz | None, vpy: str, limite: float, registro) -> str:
    """'killed', 'timeout' (counted as killed), 'survived' or 'unbuilt'.
    Without a slip, the suite on the unchanged tree."""
    if d:
        arbol.escribir(d.archivo, d.texto)
    try:
        if not arbol.construir():
            return "unbuilt"
        if d and not arbol.recompilado(d.archivo):
            sys.exit(f"mutacion: the build did not recompile {d.archivo}")
        entorno = dict(os.environ, LOGICA_RAIZ=str(arbol.raiz.resolve()))
        pruebas = pruebas_cercanas(d.archivo) if d else ["tests"]
        fin = time.monotonic() + limite
        for marca in ("not largo", "largo"):
            resto = fin - time.monotonic()
            if resto <= 0:
                return "timeout"
            try:
                r = subprocess.run(
                    [vpy, "-m", "pytest", "-x", "-q", "-p", "no:cacheprovider", "-m", marca, *pruebas],
                    cwd=REPO,
                    env=entorno,
                    timeout=resto,
                    stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT,
                    text=True,
                )
            except subprocess.TimeoutExpired:
                return "timeout"
            lineas = r.stdout.strip().splitlines()
            for linea in [x for x in lineas if x.startswith(("FAILED", "ERROR"))] + lineas[-1:]:
                registro.write(f"    -m '{marca}': {linea}\n")
            if r.returncode not in (0, 5):  # 5: no test carries the mark
                return "killed"
        return "survived"
    finally:
        if d:
            arbol.restaurar(d.archivo)


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument(
        "fuentes",
        nargs="*",
        default=FUENTES_POR_DEFECTO,
        help="source files or folders to slip (default: comun/ and habitorio/)",
    )
    p.add_argument("--muestra", type=int, default=80, help="how many slips to run (default 80)")
    p.add_argument("--semilla", type=int, default=1, help="draw number: the same one gives the same sample")
    p.add_argument(
        "--limite",
        type=float,
        default=900,
        help="seconds per slip before it counts as killed by a hang (default 900)",
    )
    p.add_argument("--arbol", default="build/mutacion", help="the private tree (default build/mutacion)")
    p.add_argument("--python", default=sys.executable, help="the interpreter the modules are built for")
    p.add_argument("--jobs", default=os.environ.get("JOBS", "2"))
    p.add_argument("--log", default=None, help="the per-slip log (default <arbol>/registro.txt)")
    p.add_argument(
        "--de-nuevo",
        metavar="REGISTRO",
        default=None,
        help="run again, on the sources and tests as they are now, the survivors that an earlier "
        "pass's log lists, instead of drawing a sample",
    )
    a = p.parse_args()
    base = (REPO / a.arbol).resolve()
    base.mkdir(parents=True, exist_ok=True)
    with open(a.log or base / "registro.txt", "w", buffering=1) as registro:
        return pasada(a, base, registro)


def pasada(a: argparse.Namespace, base: Path, registro) -> int:
    vpy = sys.executable

    def decir(texto: str) -> None:
        print(texto, flush=True)
        registro.write(texto + "\n")

    deslices: list[Desliz] = []
    if a.de_nuevo:
        deslices = sobrevivientes(Path(a.de_nuevo))
        a.muestra = len(deslices)
        decir(f"{len(deslices)} survivors of {a.de_nuevo}, run again")
    else:
        archivos = listar_fuentes(a.fuentes)
        with tempfile.TemporaryDirectory() as tmp:
            for archivo in archivos:
                deslices += generar(archivo, Path(tmp), vpy)
        decir(
            f"{len(deslices)} slips of {len(archivos)} files change a line of code; "
            f"draw number {a.semilla}"
        )
        random.Random(a.semilla).shuffle(deslices)

    arbol = Arbol(base, a.python, a.jobs)
    # A test that fails on the unchanged tree would kill every slip.
    if correr(arbol, None, vpy, 3600, registro) != "survived":
        decir("mutacion: the suite fails on the unchanged private tree; see the log")
        return 1
    resultados: list[tuple[Desliz, str]] = []
    descartados = 0
    # Stopped early (Ctrl-C, or SIGTERM from a time limit), the pass still
    # ends with the table of the slips it ran; the tree is restored on the way.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    interrumpida = False
    try:
        for d in deslices:
            if len(resultados) == a.muestra:
                break
            if not arbol.vale(d):
                descartados += 1
                continue
            decir(
                f"[{len(resultados) + 1}/{a.muestra}] {d.archivo}:{d.linea}: {d.original}  ->  {d.cambiada}"
            )
            inicio = time.monotonic()
            resultado = correr(arbol, d, vpy, a.limite, registro)
            if resultado == "unbuilt":
                # Compiled alone but not in the whole build: not a slip of the sample.
                decir("    does not build; drawing another")
                descartados += 1
                continue
            decir(f"    {resultado} ({time.monotonic() - inicio:.0f} s)")
            resultados.append((d, resultado))
    except KeyboardInterrupt:
        interrumpida = True
        decir(f"    stopped: the table below has the {len(resultados)} slips that ran to the end")

    vivos = [d for d, r in resultados if r == "survived"]
    colgados = sum(r == "timeout" for _, r in resultados)
    muertos = len(resultados) - len(vivos)
    decir("")
    muestra = f"survivors of {a.de_nuevo}" if a.de_nuevo else f"draw number {a.semilla}"
    decir(
        f"{muestra}: {len(resultados)} slips run, {descartados} drawn and "
        f"left out (no build, or the same object code)"
    )
    if vivos:
        ancho = max(len(f"{d.archivo}:{d.linea}") for d in vivos)
        decir("survivors:")
        for d in vivos:
            decir(f"  {f'{d.archivo}:{d.linea}':<{ancho}}  {d.original}  ->  {d.cambiada}")
    tasa = 100 * muertos / len(resultados) if resultados else 0.0
    decir(
        f"killed {muertos} of {len(resultados)} ({tasa:.1f}%), "
        f"{colgados} of them by the {a.limite:.0f} s limit"
    )
    return 130 if interrumpida else 0


if __name__ == "__main__":
    sys.exit(main())
