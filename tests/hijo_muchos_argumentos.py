"""Child of the argument-error tests: calls the functions with as many
positional arguments as each number in argv says, plus a keyword. Checking
such a call must not write past the room the functions keep for their
parameters; a crash shows as this child's exit status. Prints the TypeError
texts, per number, as one JSON line."""

import json
import sys

import src.logica.habitorio as h


def textos(n):
    mapa = h.PerfilesDelEquipo("/home", "/home/yo")
    posicionales = range(n)
    llamadas = [
        lambda: h._esta_en(*posicionales, texto="a"),
        lambda: h._esta_en(*posicionales, carpeta="a"),
        lambda: h._esta_en(*posicionales, otra="a"),
        lambda: h._normalizar(*posicionales, ruta="a"),
        lambda: mapa.es_de_otra_cuenta(*posicionales, ruta="a"),
    ]
    vistos = []
    for llamada in llamadas:
        try:
            llamada()
        except TypeError as error:
            vistos.append(str(error))
        else:
            vistos.append(None)
    return vistos


print(json.dumps({n: textos(int(n)) for n in sys.argv[1:]}))
