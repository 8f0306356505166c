"""Child of the one-initialisation tests: imports the module named by
argv[1], changes it, imports it again by the route argv[2] names
(del_sys_modules, import_module or reload), and prints what the new import
gave as one JSON line. Then it makes the same import a hundred times more and
reports how the module's reference count moved over them."""

import importlib
import json
import sys

import src.logica
from nombres_esperados import NOMBRES_VITRELA

nombre, ruta = sys.argv[1], sys.argv[2]
m = importlib.import_module(nombre)


def importar():
    """The new import, by the route asked for."""
    if ruta == "reload":
        return importlib.reload(m)
    del sys.modules[nombre]
    if ruta == "import_module":
        return importlib.import_module(nombre)
    # The import statement, which takes the module from its package.
    if nombre == "src.logica.habitorio":
        import src.logica.habitorio as otro
    else:
        import src.logica.vitrela as otro
    return otro


def habitorio():
    """Fills both caches and changes the namespace; then what is left of it."""
    antes = list(vars(m))
    mapa = m.perfiles_del_equipo()
    sid = m.sid_usuario_actual()
    propias = frozenset({"comun"})
    m.CARPETAS_COMPARTIDAS = propias
    del m._esta_en
    m.anadido = 1
    otro = importar()
    return otro, {
        "nombres": list(vars(m)) == [n for n in antes if n != "_esta_en"] + ["anadido"],
        "reemplazo": m.CARPETAS_COMPARTIDAS is propias,
        "mapa_en_cache": m.perfiles_del_equipo.cache_info().currsize,
        "sid_en_cache": m.sid_usuario_actual.cache_info().currsize,
        "mismo_mapa": m.perfiles_del_equipo() is mapa,
        "mismo_sid": m.sid_usuario_actual() is sid,
    }


def vitrela():
    valores = dict(vars(m))
    m.VITRELA = "otra"
    otro = importar()
    return otro, {
        "constantes": all(vars(m)[n] is valores[n] for n in NOMBRES_VITRELA if n != "VITRELA"),
        "nombres": list(vars(m)) == list(valores),
        "version": m.VITRELA,
    }


otro, informe = habitorio() if nombre == "src.logica.habitorio" else vitrela()
# Plenty of references held here, so that a lost one shows as a count, not a crash.
reserva = [m] * 1000
antes = sys.getrefcount(m)
for _ in range(100):
    importar()
print(
    json.dumps(
        {
            "mismo": otro is m,
            "en_sys_modules": sys.modules[nombre] is m,
            "en_paquete": getattr(src.logica, nombre.rpartition(".")[2]) is m,
            "referencias_ganadas": sys.getrefcount(m) - antes,
            **informe,
        }
    )
)
