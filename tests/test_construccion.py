"""What the build leaves in the modules: the shared libraries they make the
dynamic loader bring in, and the support address it was given."""

import importlib.util
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import ASAN, REPO


def archivo_del_modulo(nombre):
    """The file that `import src.logica.<nombre>` loads here (found, not imported)."""
    return Path(importlib.util.find_spec(f"src.logica.{nombre}").origin)


# What an AddressSanitizer build (`make check`) adds, by name before the version.
RUNTIMES_SANITIZADOR = ("libasan.so", "libubsan.so")


def bibliotecas_necesarias(datos):
    """The DT_NEEDED entries of an ELF shared object, in order: the libraries
    the dynamic loader loads with it. Read from the section headers: the
    dynamic section and the string table that its sh_link names."""
    assert datos[:4] == b"\x7fELF"
    orden = "<" if datos[5] == 1 else ">"
    if datos[4] == 2:  # ELFCLASS64
        (shoff,) = struct.unpack_from(orden + "Q", datos, 0x28)
        shentsize, shnum = struct.unpack_from(orden + "HH", datos, 0x3A)
        cabecera, entrada = orden + "IIQQQQIIQQ", orden + "qQ"
    else:
        (shoff,) = struct.unpack_from(orden + "I", datos, 0x20)
        shentsize, shnum = struct.unpack_from(orden + "HH", datos, 0x2E)
        cabecera, entrada = orden + "IIIIIIIIII", orden + "iI"
    secciones = [struct.unpack_from(cabecera, datos, shoff + i * shentsize) for i in range(shnum)]
    necesarias = []
    for _, tipo, _, _, inicio, largo, enlace, *_ in secciones:
        if tipo != 6:  # SHT_DYNAMIC
            continue
        cadenas = secciones[enlace][4]
        for k in range(inicio, inicio + largo, struct.calcsize(entrada)):
            etiqueta, valor = struct.unpack_from(entrada, datos, k)
            if etiqueta == 0:  # DT_NULL
                break
            if etiqueta == 1:  # DT_NEEDED
                fin = datos.index(b"\0", cadenas + valor)
                necesarias.append(datos[cadenas + valor : fin].decode())
    return necesarias


@pytest.mark.parametrize("nombre", ["habitorio", "vitrela"])
def test_los_modulos_cargan_libc_y_nada_mas(nombre):
    # No C++ runtime: built without exceptions and thread-safe statics, and
    # linked --as-needed, a module needs neither libstdc++ nor libgcc_s; nor
    # libc when it calls none of its functions (vitrela, as GCC builds it).
    datos = archivo_del_modulo(nombre).read_bytes()
    if datos[:4] != b"\x7fELF":
        pytest.skip("not an ELF module (`make windows` and `make windows-msvc` check Windows imports)")
    necesarias = bibliotecas_necesarias(datos)
    if ASAN:
        necesarias = [b for b in necesarias if not b.startswith(RUNTIMES_SANITIZADOR)]
    assert necesarias in ([], ["libc.so.6"])


def entorno_de_construccion():
    """This environment without what `make check` and make itself put in it for
    the suite: the sanitizer preload and make's job server."""
    quitar = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")
    quitar += ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")
    return {k: v for k, v in os.environ.items() if k not in quitar}


def configurar(obra, *opciones):
    return subprocess.run(
        ["cmake", "-S", str(REPO), "-B", str(obra), f"-DPython_EXECUTABLE={sys.executable}", *opciones],
        capture_output=True,
        text=True,
        env=entorno_de_construccion(),
    )


sin_cmake = pytest.mark.skipif(
    sys.platform == "win32" or shutil.which("cmake") is None, reason="builds with this machine's cmake"
)


@sin_cmake
def test_vitrela_publica_el_email_que_recibio_la_construccion():
    # A private Debug build of vitrela alone, in build/prueba-email/ (kept, so
    # that a later run only checks it is up to date).
    correo = "ayuda+prueba@equipo-1.example.org"
    obra = REPO / "build" / "prueba-email"
    raiz = obra / "raiz"
    r = configurar(
        obra,
        "-DCMAKE_BUILD_TYPE=Debug",
        f"-DLOGICA_EMAIL_SOPORTE={correo}",
        f"-DLOGICA_DESTINO={raiz / 'src' / 'logica'}",
    )
    assert r.returncode == 0, r.stdout + r.stderr
    r = subprocess.run(
        ["cmake", "--build", str(obra), "--target", "vitrela", "-j", "1"],
        capture_output=True,
        text=True,
        env=entorno_de_construccion(),
    )
    assert r.returncode == 0, r.stdout + r.stderr
    for paquete in ("src", "src/logica"):
        shutil.copyfile(REPO / paquete / "__init__.py", raiz / paquete / "__init__.py")
    r = subprocess.run(
        [sys.executable, "-c", "import src.logica.vitrela as v; print(v.__file__); print(v.EMAIL_SOPORTE)"],
        capture_output=True,
        text=True,
        cwd=raiz,
        env=dict(entorno_de_construccion(), PYTHONPATH=str(raiz)),
    )
    assert r.returncode == 0, r.stderr
    archivo, valor = r.stdout.splitlines()
    assert Path(archivo).parent == raiz / "src" / "logica"
    assert valor == correo


@sin_cmake
@pytest.mark.parametrize(
    "correo",
    ['ayuda"@equipo.example', "ayuda\\@equipo.example", "ayuda @equipo.example", "ayuda@equipo", ""],
)
def test_la_construccion_rechaza_lo_que_no_es_una_direccion(correo):
    # The address becomes a C++ string literal: a quote or a backslash must
    # stop the configure step, not reach the compiler.
    r = configurar(REPO / "build" / "prueba-email-rechazado", f"-DLOGICA_EMAIL_SOPORTE={correo}")
    assert r.returncode != 0
    assert "LOGICA_EMAIL_SOPORTE is" in r.stderr
