from datetime import date as date
from typing import Final

VITRELA: Final[str]
FECHA_LINEA_FUNCIONES: Final[date]
EMAIL_SOPORTE: Final[str]
URL_DESCARGAS: Final[str]

__test__: dict[str, object]
