#include "comun/textos.hpp"

namespace logica {

namespace {
constinit Texto* cabeza = nullptr;
}

Texto::Texto(const char* c) noexcept : c_(c), siguiente_(cabeza)
{
    cabeza = this;
}

Texto t_name{"name"};
Texto t_parent{"parent"};
Texto t_builtins{"builtins"};
Texto t___builtins__{"__builtins__"};
Texto t___test__{"__test__"};
Texto t_vacio{""};

} // namespace logica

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

} // namespace logica::habitorio

namespace logica {

int preparar_textos()
{
    for (Texto* t = cabeza; t != nullptr; t = t->siguiente_) {
        if (t->o_ == nullptr) {
            t->o_ = PyUnicode_InternFromString(t->c_);
            if (t->o_ == nullptr) {
                return -1;
            }
        }
    }
    return 0;
}

} // namespace logica
