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
