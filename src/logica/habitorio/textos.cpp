#include "habitorio/textos.hpp"

namespace logica::habitorio {

Texto t_os{"os"};
Texto t_sys{"sys"};
Texto t_Path{"Path"};
Texto t_PurePath{"PurePath"};
Texto t_CARPETAS_COMPARTIDAS{"CARPETAS_COMPARTIDAS"};
Texto t__normalizar{"_normalizar"};
Texto t__esta_en{"_esta_en"};
Texto t_PerfilesDelEquipo{"PerfilesDelEquipo"};
Texto t_sid_usuario_actual{"sid_usuario_actual"};
Texto t__perfiles_del_registro{"_perfiles_del_registro"};
Texto t__hogares_de_otras_cuentas_unix{"_hogares_de_otras_cuentas_unix"};
Texto t_carpeta_perfiles{"carpeta_perfiles"};
Texto t_perfil_propio{"perfil_propio"};
Texto t_otros_perfiles{"otros_perfiles"};
Texto t_barra{"/"};
Texto t_startswith{"startswith"};
Texto t_casefold{"casefold"};
Texto t_pwd{"pwd"};
Texto t_getpwall{"getpwall"};
Texto t_pw_uid{"pw_uid"};
Texto t_getuid{"getuid"};
Texto t___module__{"__module__"};
Texto t_as_posix{"as_posix"};
Texto t_rstrip{"rstrip"};

} // namespace logica::habitorio
