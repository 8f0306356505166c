/*
 * Defines the Texto objects that textos.hpp declares extern, each pairing its variable with the
 * literal characters given, so every habitorio file shares one object per name instead of making
 * its own.
 */
#include "habitorio/textos.hpp"

namespace logica::habitorio {

// ruta_rapida's pathlib() reads this attribute from pathlib._local to find the `os` module whose
// `name` decides PurePath's rules.
LOGICA_TEXTO(t_os, "os");
LOGICA_TEXTO(t_sys, "sys");
LOGICA_TEXTO(t_Path, "Path");
// Named by the Global objects in ruta_rapida, whose buscar looks them up in a function's globals.
LOGICA_TEXTO(t_PurePath, "PurePath");
LOGICA_TEXTO(t_CARPETAS_COMPARTIDAS, "CARPETAS_COMPARTIDAS");
LOGICA_TEXTO(t__normalizar, "_normalizar");
LOGICA_TEXTO(t__esta_en, "_esta_en");
LOGICA_TEXTO(t_PerfilesDelEquipo, "PerfilesDelEquipo");
LOGICA_TEXTO(t_sid_usuario_actual, "sid_usuario_actual");
LOGICA_TEXTO(t__perfiles_del_registro, "_perfiles_del_registro");
LOGICA_TEXTO(t__hogares_de_otras_cuentas_unix, "_hogares_de_otras_cuentas_unix");
LOGICA_TEXTO(t_carpeta_perfiles, "carpeta_perfiles");
LOGICA_TEXTO(t_perfil_propio, "perfil_propio");
LOGICA_TEXTO(t_otros_perfiles, "otros_perfiles");
LOGICA_TEXTO(t_barra, "/");
LOGICA_TEXTO(t_startswith, "startswith");
LOGICA_TEXTO(t_casefold, "casefold");
LOGICA_TEXTO(t_pwd, "pwd");
LOGICA_TEXTO(t_getpwall, "getpwall");
LOGICA_TEXTO(t_pw_uid, "pw_uid");
LOGICA_TEXTO(t_getuid, "getuid");
LOGICA_TEXTO(t___module__, "__module__");
LOGICA_TEXTO(t_functools, "functools");
LOGICA_TEXTO(t_as_posix, "as_posix");
LOGICA_TEXTO(t_rstrip, "rstrip");

} // namespace logica::habitorio
