"""Running the allocation-failure sweeps in child processes, and judging
their odd outcomes.

The children are tests/hijo_importar.py (one import with allocation n
failing) and tests/hijo_llamar.py (one scenario of escenarios.py with
allocation n failing, for each n in turn). Some failures land inside the
interpreter's own code, where CPython 3.13.0 mishandles a failed allocation
itself (see DEFECTOS_DEL_INTERPRETE); such an n is excused only when gdb shows
that the failed allocation was made inside one of those routines.
"""

import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import RAIZ, entorno_hijo

HABITORIO = "src.logica.habitorio"
VITRELA = "src.logica.vitrela"
TRABAJADORES = max(2, os.cpu_count() or 2)
HIJO_IMPORTAR = str(Path(__file__).with_name("hijo_importar.py"))
HIJO_LLAMAR = str(Path(__file__).with_name("hijo_llamar.py"))

# --- judging an odd outcome ---------------------------------------------------------------
#
# Routines of CPython 3.13.0 that mishandle a failed allocation of their own:
# once the failure lands inside one of them, the interpreter itself crashes,
# corrupts its state or raises the wrong error, whatever its caller does.

DEFECTOS_DEL_INTERPRETE = {
    "dict_setdefault_ref_lock_held": "goes on as if the key were stored when the table cannot grow",
    # MAKE_FUNCTION releases the code object once too often, so the next run of the
    # enclosing code crashes.
    "PyFunction_NewWithQualName": "over-releases the code object when the function cannot be allocated",
    "dictiter_new": "frees an iterator it never tracked",
    "type_update_dict": "turns a failed store in a class's dict into AttributeError 'has no attribute'",
    "invoke_gc_callback": "reports its own failed allocation as 'Exception ignored' on stderr",
    "take_ownership": "clears the exception in flight when it cannot allocate a frame object",
    "_PySys_GetObject": "reports its own failed allocation as 'Exception ignored' and carries on",
}
# The compiler and the tokenizer, which dataclass() runs through exec(): they
# turn a failed allocation into SyntaxError, SystemError or a crash.
PREFIJOS_DEL_INTERPRETE = (
    "_PyTokenizer_",
    "_PyLexer_",
    "tok_",
    "_PyPegen_",
    "_PyParser_",
    "compiler_",
    "codegen_",
    "_PyCfg_",
    "_PyCompile_",
    "_PyAST_Compile",
    "_PyAssemble_",
    "assemble_",
    "remove_unused_consts",
    "_PyInstructionSequence_",
    "inst_seq_create",
    "new_compiler",
)
GDB = shutil.which("gdb")
# Seconds after which a child (or gdb on one) counts as hung: a guard against a
# hang, far beyond what any of them takes on a loaded machine; no verdict
# depends on how long a run takes short of it.
ESPERA = 1800
# `make check` (LOGICA_FIABILIDAD, LOGICA_ASAN) and CI must judge every odd
# outcome, so there a missing gdb fails the sweep instead of skipping it.
EXIGIR_GDB = any(os.environ.get(v) for v in ("LOGICA_FIABILIDAD", "LOGICA_ASAN", "CI"))


def env_hijos():
    # A fixed PYTHONHASHSEED makes the allocation sequence repeatable, so that the
    # same n fails the same allocation when gdb looks at it again.
    return entorno_hijo(PYTHONHASHSEED="0")


def sitio_del_fallo(argv, n):
    """Frames of the allocation that fails in the sweep step n of the child
    `argv` (whose last argument is the step it starts from), from the allocator
    up to the first frame of our modules, as gdb shows them; None when gdb
    cannot tell. The child is run again from its own start, so that the
    process has the same history up to step n."""
    if GDB is None:
        return None
    env = env_hijos()
    precarga = env.pop("LD_PRELOAD", None)
    cmd = [
        GDB,
        "-q",
        "-batch",
        "-nx",
        "-ex",
        "set startup-with-shell off",
        "-ex",
        "set breakpoint pending on",
    ]
    # gdb adds these to the child's environment; the runs being compared had none.
    cmd += ["-ex", "unset environment LINES", "-ex", "unset environment COLUMNS"]
    if precarga:
        cmd += ["-ex", f"set environment LD_PRELOAD {precarga}"]
    # Each step arms the hook once, so the stop is at the arming of step n.
    # Only from there on does gdb watch the allocations: a breakpoint on them
    # over every earlier step would stop the child at each of its allocations.
    antes = n - int(argv[-1])
    cmd += ["-ex", "break set_nomemory", "-ex", f"ignore 1 {antes}", "-ex", "run", "-ex", "delete"]
    # Step n arms the hook with start n; its allocation n + 1 fails.
    condicion = f"FmData.count == {n} && FmData.start == {n}"
    for gancho in ("hook_fmalloc", "hook_fcalloc", "hook_frealloc"):
        cmd += ["-ex", f"break {gancho} if {condicion}"]
    cmd += ["-ex", "continue", "-ex", "bt 60", "--args", *argv]
    salida = subprocess.run(cmd, capture_output=True, text=True, timeout=ESPERA, cwd=RAIZ, env=env).stdout
    marcos = []
    for linea in salida.splitlines():
        m = re.match(r"#(\d+)\s+(?:0x[0-9a-f]+ in )?(\S+)", linea)
        if not m or (m.group(1) == "0" and marcos):
            continue
        if "/src/logica/" in linea or "src/logica" in linea.rsplit(" from ", 1)[-1]:
            marcos.append("[module] " + m.group(2))
            break
        marcos.append(m.group(2))
    return marcos if marcos and marcos[0].startswith("hook_f") else None


def defecto_del_interprete(marcos):
    for marco in marcos:
        if marco.startswith("[module]"):
            return None
        if marco in DEFECTOS_DEL_INTERPRETE:
            return f"{marco}: {DEFECTOS_DEL_INTERPRETE[marco]}"
        if marco.startswith(PREFIJOS_DEL_INTERPRETE):
            return f"{marco}: compiler/tokenizer"
    return None


_GDB_UTIL = []


def gdb_util():
    """Whether gdb can place a failed allocation here (it needs the symbols of
    the interpreter and of _testcapi): tried once on a tiny import."""
    if not _GDB_UTIL:
        _GDB_UTIL.append(sitio_del_fallo(argv_importacion(VITRELA, 0), 0) is not None)
    return _GDB_UTIL[0]


def juzgar(rarezas):
    """Splits the odd outcomes into the interpreter's (excused) and ours; returns
    the messages of the latter, those gdb cannot place, and the excuses counted."""
    nuestras, sin_sitio, excusas = [], [], {}
    if rarezas and not gdb_util():
        return nuestras, rarezas, excusas
    with concurrent.futures.ThreadPoolExecutor(TRABAJADORES) as ejecutor:
        sitios = list(ejecutor.map(lambda r: sitio_del_fallo(r["argv"], r["n"]), rarezas))
    for r, marcos in zip(rarezas, sitios, strict=True):
        if marcos is None:
            sin_sitio.append(r)
            continue
        motivo = defecto_del_interprete(marcos)
        if motivo is None:
            nuestras.append(f"{r['resumen']}\n    failed allocation: {' < '.join(marcos[:14])}")
        else:
            clave = motivo.split(":")[0]
            excusas[clave] = excusas.get(clave, 0) + 1
    return nuestras, sin_sitio, excusas


def informar(nuestras, sin_sitio):
    if nuestras:
        pytest.fail("allocation failures mishandled:\n" + "\n".join(nuestras), pytrace=False)
    if not sin_sitio:
        return
    lista = "\n".join(r["resumen"] for r in sin_sitio[:20])
    if not gdb_util():
        # Without a debugger that sees the interpreter's symbols nothing tells
        # CPython's own faults (which these sweeps meet) from ours. A developer's
        # quick run may go without; `make check` and CI may not.
        if GDB is None:
            falta = "gdb is not installed: install it (Debian: apt-get install gdb)"
        else:
            falta = (
                f"{GDB} cannot see the symbols of {sys.executable} and its _testcapi: use a CPython "
                "3.13 built with debug information (as pyenv builds it) or install its debug symbols"
            )
        mensaje = f"{len(sin_sitio)} odd outcomes left unjudged, because {falta}:\n{lista}"
        if EXIGIR_GDB:
            pytest.fail(mensaje, pytrace=False)
        pytest.skip(mensaje)
    pytest.fail(
        f"{len(sin_sitio)} odd outcomes whose failed allocation gdb could not find again:\n{lista}",
        pytrace=False,
    )


# --- the children ---------------------------------------------------------------------------


def argv_importacion(nombre, n, vacias=False):
    """The import child; `vacias`: its exec step alone, the free lists emptied."""
    modo = ["--listas-vacias"] if vacias else []
    return [sys.executable, "-X", "faulthandler", HIJO_IMPORTAR, nombre, *modo, str(n)]


def importar_fallando(nombre, n, vacias=False):
    argv = argv_importacion(nombre, n, vacias)
    try:
        r = subprocess.run(argv, capture_output=True, text=True, timeout=ESPERA, cwd=RAIZ, env=env_hijos())
    except subprocess.TimeoutExpired:
        return {"n": n, "colgado": True}
    lineas = r.stdout.strip().splitlines()
    datos = json.loads(lineas[-1]) if r.returncode == 0 and lineas else {}
    return {"n": n, "rc": r.returncode, "datos": datos, "stderr": r.stderr[-1500:], "argv": argv}


REFERENCIA = {}


def referencia(nombre, vacias=False):
    """The outcome of an import in which no allocation fails."""
    if (nombre, vacias) not in REFERENCIA:
        r = importar_fallando(nombre, -1, vacias)
        assert r["rc"] == 0 and r["datos"]["resultado"] == "modulo", r
        REFERENCIA[nombre, vacias] = r["datos"]
    return REFERENCIA[nombre, vacias]


def asignaciones_de_la_importacion(nombre, vacias=False):
    """How many allocations the import makes: the smallest n whose failure is
    still pending after it (bisection; that test is monotonic in n)."""
    bajo, alto = 0, 1
    while not importar_fallando(nombre, alto, vacias).get("datos", {}).get("consumida_despues"):
        bajo, alto = alto, alto * 2
        assert alto < 10**6
    while alto - bajo > 1:
        medio = (bajo + alto) // 2
        if importar_fallando(nombre, medio, vacias).get("datos", {}).get("consumida_despues"):
            alto = medio
        else:
            bajo = medio
    return alto


def rareza_de_importacion(nombre, r, vacias=False):
    """None when the outcome is clean, else a one-line description."""
    ref = referencia(nombre, vacias)
    d = r.get("datos") or {}
    if r.get("colgado"):
        return "hung"
    if r["rc"] != 0 or not d:
        return f"exit status {r['rc']}: {r['stderr'][-600:]}"
    if d["resultado"] not in ("modulo", "MemoryError"):
        return f"{d['resultado']}: {d['texto']} (traceback {d['traza'][-4:]})"
    if d["nombres"] != ref["nombres"] or d["funciona"] != ref["funciona"]:
        return f"the later import gave {d['nombres']} / {d['funciona']}"
    if r.get("stderr", "").strip():
        return f"stderr: {r['stderr'][-600:]}"
    return None


def argv_llamada(nombre, n):
    return [sys.executable, "-X", "faulthandler", HIJO_LLAMAR, nombre, str(n)]


def barrer_llamada(nombre):
    """Sweeps the failing allocation over one call of the scenario; a child
    that stops on an odd n is restarted after it. Returns the odd outcomes and
    how many allocations the call makes."""
    rarezas, n = [], 0
    while True:
        argv = argv_llamada(nombre, n)
        try:
            r = subprocess.run(
                argv, capture_output=True, text=True, timeout=ESPERA, cwd=RAIZ, env=env_hijos()
            )
            salida, estado, error = r.stdout, r.returncode, r.stderr
        except subprocess.TimeoutExpired as t:
            salida = t.stdout.decode() if isinstance(t.stdout, bytes) else t.stdout or ""
            estado, error = "hung", ""
        lineas = [json.loads(x) for x in salida.splitlines() if x.startswith("{")]
        if not lineas:
            return [*rarezas, {"n": n, "argv": argv, "resumen": f"{nombre}: no output: {error}"}], None
        ultimo = lineas[-1]
        if "fin" in ultimo:
            if estado != 0 or error.strip():
                resumen = f"{nombre}: exit {estado} after the sweep: {error[-600:]}"
                rarezas.append({"n": ultimo["fin"], "argv": argv, "resumen": resumen})
            # The sweep ends three steps after the first n the call no longer reached.
            return rarezas, ultimo["fin"] - 2
        rareza = ultimo.get("rareza") or f"exit {estado}: {error[-600:]}"
        rarezas.append({"n": ultimo["n"], "argv": argv, "resumen": f"{nombre} n={ultimo['n']}: {rareza}"})
        n = ultimo["n"] + 1
