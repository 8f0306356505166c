"""What the two modules answer on this machine.

    make demo                      # a few sensible paths
    make demo ARGS="/srv/x ~/y"    # or the paths you name
"""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from src.logica import habitorio, vitrela  # noqa: E402


def rutas_por_defecto(mapa):
    casa = Path.home()
    rutas = [casa, casa / "Documentos", casa.parent, Path("/tmp/informe.txt")]
    carpeta = mapa.carpeta_perfiles
    if carpeta:
        rutas += [Path(carpeta) / "Shared" / "fotos", Path(carpeta) / "otra-persona" / "musica"]
    rutas += [Path(otro) / "Escritorio" for otro in mapa.otros_perfiles[:3]]
    return rutas


def main(argv):
    print(f"vitrela {vitrela.VITRELA}  (feature line {vitrela.FECHA_LINEA_FUNCIONES.isoformat()}, "
          f"support {vitrela.EMAIL_SOPORTE}, downloads {vitrela.URL_DESCARGAS or '(none)'})")
    print()
    print("normalised path texts:")
    for texto in ["/home/Ana/", "/home//ana/./docs", "/", "", "docs/"]:
        print(f"  {texto!r:22} -> {habitorio._normalizar(texto)!r}")
    print()
    print(f"running account : {habitorio.identificador_cuenta_actual()}")
    cuentas = habitorio.identificadores_cuentas_del_equipo()
    print(f"accounts        : {', '.join(sorted(cuentas)) if cuentas else None}")
    mapa = habitorio.perfiles_del_equipo()
    print(f"profiles folder : {mapa.carpeta_perfiles!r}")
    print(f"own profile     : {mapa.perfil_propio!r}")
    print(f"other profiles  : {list(mapa.otros_perfiles)}")
    print()
    rutas = [Path(os.path.expanduser(a)) for a in argv] or rutas_por_defecto(mapa)
    ancho = max(len(str(r)) for r in rutas)
    print(f"  {'path':{ancho}}  another account's?")
    for ruta in rutas:
        respuesta = "yes" if mapa.es_de_otra_cuenta(ruta) else "no"
        print(f"  {str(ruta):{ancho}}  {respuesta}")


if __name__ == "__main__":
    main(sys.argv[1:])
