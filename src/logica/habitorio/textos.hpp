// Texts that several files of the habitorio module use: the module-level
// names the bodies look up at the moment of use, the fields of a profile map
// in their order, and a few attribute names and constants.
#pragma once

#include "comun/textos.hpp"

namespace logica::habitorio {

extern Texto t_os, t_sys, t_Path, t_PurePath, t_CARPETAS_COMPARTIDAS, t__normalizar, t__esta_en;
extern Texto t_PerfilesDelEquipo, t_sid_usuario_actual, t__perfiles_del_registro;
extern Texto t__hogares_de_otras_cuentas_unix;
extern Texto t_carpeta_perfiles, t_perfil_propio, t_otros_perfiles;
extern Texto t_barra, t_startswith, t_casefold, t_pwd, t_getpwall, t_pw_uid, t_getuid;
extern Texto t___module__, t_functools, t_as_posix, t_rstrip;

} // namespace logica::habitorio
