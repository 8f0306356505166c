"""The path texts where pathlib's rules have corners, random texts built
from the pieces those rules look at, and the comparison of the module's
_normalizar with pathlib on them: shared by the differential tests and the
tests on a real Windows."""

SEMILLA = 20240613

TROZOS = [
    "/",
    "/",
    "\\",
    "\\",
    ".",
    "..",
    ":",
    "?",
    "a",
    "B",
    "c",
    "C",
    "x",
    "Z",
    "UNC",
    "unc",
    "uNc",
    " ",
    "ß",
    "\x00",
    "\ud800",
    "\udc80",
    "\udfff",
    "é",
    "ﬃ",
    "\u212a",
    "\U0001d400",
]
# Beginnings where the drive and root rules have their branches.
PRINCIPIOS = [
    "",
    "",
    "",
    "",
    "/",
    "//",
    "///",
    "\\\\",
    "\\\\?\\",
    "//?/",
    "\\\\.\\",
    "//./",
    "\\\\?\\UNC\\",
    "//?/unc/",
    "\\\\?\\uNc\\",
    "\\\\?\\UNC",
    "C:",
    "c:\\",
    "C:/",
    "./",
    ".\\",
    "1:",
    "::",
    "ß:",
]

# Corners of both flavours' rules.
COMUNES = ["", ".", "./", "/", "//", "///"]

DIFICILES = {
    "posix": [
        *COMUNES,
        "////a",
        "//a//b",
        "a/./b",
        "a/..",
        "a\\b",
        "\x00",
        "/\x00/",
        "\ud800",
        "/a/\udc80",
        "ß",
        "ﬃ",
        "\u212a",
        "/Home/ANA/",
        "//Srv/X/",
        "/./.",
        "./.",
        ".//",
        "a/.b/..c/",
        "/a/ /b",
        "~/x",
        "foo. ",
        "x:stream",
    ],
    "windows": [
        "\\",
        "\\\\",
        "C:",
        "C:\\",
        "C:foo",
        "C:..",
        "1:\\x",
        "::",
        "ß:x",
        "./ß:x",
        "./c:foo",
        "\\\\srv",
        "\\\\srv\\",
        "\\\\srv\\\\x",
        "\\\\?.\\x",
        "\\\\?\\C:\\x",
        "\\\\.\\dev",
        "\\\\?\\UNC",
        "\\\\?\\unc\\s\\sh",
        "//?/UNC/s/sh",
        "foo. ",
        "x:stream",
        *COMUNES,
        "\\\\\\x",
        "\\\\?\\UNC\\",
        "\\\\?\\UNC\\s",
        "\\\\?\\UNC\\s\\",
        "\\\\?\\UNC\\s\\sh\\",
        "//server/share",
        "//server/share/",
        "\\\\.\\",
        "\\\\..\\x",
        "\\\\?\\",
        "C:/Users/Ana/../Bob",
        "c:.\\x",
        "\x00:\\x",
        "\\\\a\\b\\c\\d",
        "\\\\?\\UNC\\a\\b\\c",
        "\\\\?\\UXC\\a\\b",
        # A dot in what would be the share if the prefix were UNC.
        "\\\\?\\UXC\\a\\.\\b",
        "\\\\?\\UNX\\a\\.\\b",
        "\\\\?\\UNCX\\a\\b",
        "\\\\?\\UN\\a\\b",
        "//?/uxc/a/b",
        "\\\\.\\UNC\\a\\b",
        "\\\\?\\UNC\\\\a",
        "\ud800:\\x",
        "C:\\\udc80",
        ".\\C:",
        "a\\..\\C:x",
        "C:\\Users\\ß\\ﬃ",
    ],
}


# Bytes of room the fast path keeps on the stack for a normal form (Sitio in
# src/logica/habitorio/atajo.hpp); a text that needs more gets room on the heap.
SITIO = 1024
# Capital letters stored one, two and four bytes a character, whose folds
# keep that width: the fast path sizes its room by the width of the text.
MAYUSCULAS = {1: ["A", "Ñ"], 2: ["\u0394"], 4: ["\U00010400"]}


def largos_junto_al_sitio(ancho):
    """Lengths in characters on both sides of the most that fit the stack
    room at `ancho` bytes each: wide enough to take in the few characters of
    slack the fast path asks for (a whole word for the ASCII copy, the normal
    form's growth) and, for ASCII, every remainder of a word."""
    borde = SITIO // ancho
    return range(borde - 16, borde + 9)


def textos_largos(letra, largo):
    """Texts of about `largo` characters built from `letra` in the shapes the
    fast path tells apart: in normal form but for case, with a drive, with
    doubled and trailing separators, with a colon after `letra` (which
    Windows rules put in normal form before folding)."""
    resto = letra * (largo - 3)
    textos = ["/" + letra * (largo - 1), "C:\\" + resto, "/" + letra + ":" + resto]
    for forma in (f"/{letra}b/", f"C:\\{letra}b\\", f"/{letra}b//c/"):
        texto = (forma * (largo // len(forma) + 1))[:largo]
        textos += [texto, texto.rstrip("/\\"), texto + "/"]
    return textos


def definicion(clase, ruta):
    return clase(ruta).as_posix().casefold().rstrip("/")


def texto_al_azar(rng):
    return rng.choice(PRINCIPIOS) + "".join(rng.choices(TROZOS, k=rng.randint(0, 9)))


def diferencias(habitorio, clase, rutas):
    """The inputs where the module and pathlib disagree, with both answers."""
    malas = []
    for ruta in rutas:
        try:
            esperado = definicion(clase, ruta)
        except Exception as error:  # noqa: BLE001 - the module must fail alike
            esperado = (type(error), str(error))
        try:
            obtenido = habitorio._normalizar(ruta)
        except Exception as error:  # noqa: BLE001
            obtenido = (type(error), str(error))
        if obtenido != esperado or type(obtenido) is not type(esperado):
            malas.append((ruta, obtenido, esperado))
    return malas
