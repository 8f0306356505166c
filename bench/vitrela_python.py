"""What a host would write in plain Python instead of src.logica.vitrela: the
same six bindings, for the import row of the benchmark."""

from datetime import date

VITRELA = "1.2"
FECHA_LINEA_FUNCIONES = date(2026, 11, 25)
EMAIL_SOPORTE = "soporte@example.com"
URL_DESCARGAS = ""
__test__ = {}
