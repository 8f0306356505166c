// Interned texts made once per process.
#pragma once

#include <Python.h>

namespace logica {

// A text the C++ code uses as an attribute name, key or constant. Every
// Texto registers itself when the library loads; `preparar_textos` interns
// the ones still missing (it can be called again after a failed attempt).
class Texto {
  public:
    explicit Texto(const char* c) noexcept;
    Texto(const Texto&) = delete;
    Texto& operator=(const Texto&) = delete;

    [[nodiscard]] PyObject* get() const noexcept { return o_; }

  private:
    friend int preparar_textos();
    const char* c_;
    PyObject* o_ = nullptr;
    Texto* siguiente_;
};

int preparar_textos();

// Texts that files of both modules use.
extern Texto t_name, t_parent, t_builtins, t___builtins__, t___test__, t_vacio;

} // namespace logica

namespace logica::habitorio {

// Texts that several files of the habitorio module use: the module-level
// names the bodies look up at the moment of use, the fields of a profile
// map in their order, and a few attribute names and constants.
extern Texto t_os, t_sys, t_Path, t_PurePath, t_CARPETAS_COMPARTIDAS, t__normalizar, t__esta_en;
extern Texto t_PerfilesDelEquipo, t_sid_usuario_actual, t__perfiles_del_registro;
extern Texto t__hogares_de_otras_cuentas_unix;
extern Texto t_carpeta_perfiles, t_perfil_propio, t_otros_perfiles;
extern Texto t_barra, t_startswith, t_casefold, t_pwd, t_getpwall, t_pw_uid, t_getuid;

} // namespace logica::habitorio
