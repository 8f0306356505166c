"""Child of the call-time lookup tests: takes every dict watcher the
interpreter has before habitorio is first called, so that the module has none
to learn of changes by, then rebinds each name its fast paths read and prints
what the next calls answer, as one JSON line."""

import _testcapi
import json
import os
import pathlib

import src.logica.habitorio as h

while True:
    try:
        _testcapi.add_dict_watcher(0)
    except RuntimeError:
        break

mapa = h.PerfilesDelEquipo("/home", "/home/ana", ("/home/bob",))
respuestas = {"antes": [h._normalizar("C:\\A"), mapa.es_de_otra_cuenta("/home/shared/x")]}
h.PurePath = pathlib.PureWindowsPath
respuestas["PurePath"] = h._normalizar("C:\\A\\")
h.PurePath = pathlib.PurePath
os.name = "nt" if os.name != "nt" else "posix"
respuestas["os.name"] = h._normalizar("C:\\A")
h.CARPETAS_COMPARTIDAS = frozenset()
respuestas["CARPETAS_COMPARTIDAS"] = mapa.es_de_otra_cuenta("/home/shared/x")
esta_en = h._esta_en
h._esta_en = lambda texto, carpeta: carpeta == "/home/bob"
respuestas["_esta_en"] = mapa.es_de_otra_cuenta("/srv/x")
h._esta_en = esta_en
h._normalizar = lambda ruta: "/home/ana/x"
respuestas["_normalizar"] = mapa.es_de_otra_cuenta("/home/bob/x")
print(json.dumps(respuestas))
