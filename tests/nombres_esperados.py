"""The names the modules bind, in order, and the texts of their import
errors: what the tests and their child programs expect alike."""

# What the import system itself puts in every module's namespace.
DUNDERS = ("__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__")

# habitorio's names, in the order its initialisation binds them.
NOMBRES_HABITORIO = [
    "__builtins__",
    "functools",
    "os",
    "sys",
    "dataclass",
    "Path",
    "PurePath",
    "CARPETAS_COMPARTIDAS",
    "_normalizar",
    "_esta_en",
    "PerfilesDelEquipo",
    "sid_usuario_actual",
    "identificador_cuenta_actual",
    "identificadores_cuentas_del_equipo",
    "_perfiles_del_registro",
    "_hogares_de_otras_cuentas_unix",
    "perfiles_del_equipo",
    "__test__",
]

# vitrela's names, in the order its initialisation binds them.
NOMBRES_VITRELA = [
    "__builtins__",
    "date",
    "VITRELA",
    "FECHA_LINEA_FUNCIONES",
    "EMAIL_SOPORTE",
    "URL_DESCARGAS",
    "__test__",
]

INTERPRETE_CAMBIADO = (
    "Interpreter change detected - this module can only be loaded into one interpreter per process."
)
