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
