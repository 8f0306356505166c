"""Misuses that the stubs must make mypy --strict report.

Each marked line must draw exactly the error code after "error:", and no
other line may draw any; the file is only type-checked, never run.
"""

from pathlib import Path

from src.logica import habitorio, vitrela

mapa = habitorio.perfiles_del_equipo()
mapa.perfil_propio = "/home/otra"  # error: misc
mapa.otros_perfiles.append("/home/otra")  # error: attr-defined
habitorio.PerfilesDelEquipo("/home")  # error: call-arg
habitorio.sid_usuario_actual(True)  # error: call-arg
habitorio._esta_en("/home/a")  # error: call-arg
habitorio._hogares_de_otras_cuentas_unix("/home/a")  # error: arg-type
mapa.es_de_otra_cuenta(Path("/home/a").parts)  # error: arg-type
len(habitorio.identificador_cuenta_actual())  # error: arg-type
habitorio.identificadores_cuentas_del_equipo().add("uid:0")  # error: union-attr
perfil: str = mapa.carpeta_perfiles  # error: assignment
vitrela.VITRELA = "1.3"  # error: misc
dias: int = vitrela.FECHA_LINEA_FUNCIONES  # error: assignment
