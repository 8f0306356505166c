// The fast path of `_normalizar` and `es_de_otra_cuenta`: once the guard has
// said yes, exact str, exact pathlib objects and maps of exact str fields are
// turned into views of their characters and handed to the core. Anything
// else is left to the general path (answer 0 below), before any other code
// has run.
#pragma once

#include "comun/ref.hpp"
#include "habitorio/estado.hpp"

namespace logica::habitorio {

// Room for a normal form: on the stack for ordinary paths, on the heap for
// long ones.
class Sitio {
  public:
    Sitio() noexcept = default;
    Sitio(const Sitio&) = delete;
    Sitio& operator=(const Sitio&) = delete;
    ~Sitio()
    {
        if (propia_ != nullptr) {
            PyMem_Free(propia_);
        }
    }

    // Room for `n` characters of width C (nullptr with MemoryError).
    template <class C> C* pedir(Py_ssize_t n)
    {
        auto bytes = static_cast<size_t>(n) * sizeof(C);
        if (bytes <= sizeof(local_)) {
            return reinterpret_cast<C*>(local_);
        }
        PyMem_Free(propia_);
        propia_ = PyMem_Malloc(bytes);
        if (propia_ == nullptr) {
            PyErr_NoMemory();
        }
        return static_cast<C*>(propia_);
    }

  private:
    void* propia_ = nullptr;
    alignas(8) unsigned char local_[1024];
};

// A normalised path text: the view of its characters and the one reference
// that keeps them alive, which is empty when they lie in a Sitio; and the
// text that was normalised when the fast path made it (a path object's
// segments joined).
struct TextoNormal {
    nucleo::Vista vista{nullptr, 0, PyUnicode_1BYTE_KIND};
    Ref dueno;
    Ref unido;
};

// _normalizar(ruta) on the fast path: 1 with `r` filled, 0 when it does not
// apply, -1 with an exception. `fuente` receives the text that was
// normalised (borrowed from `ruta`, or from `r.unido`), or nullptr when
// that text lies nowhere but in the normal form.
int normalizar_rapido(const Estado& e, PyObject* ruta, Sitio& sitio, TextoNormal& r, PyObject*& fuente);

// The text of `r` as a str: `fuente` itself when the normal form did not
// change it.
Ref como_str(TextoNormal& r, PyObject* fuente);

// mapa.es_de_otra_cuenta(ruta) on the fast path: 1 or 0, 2 when it does not
// apply, -1 with an exception.
int de_otra_cuenta_rapido(const Estado& e, PyObject* mapa, PyObject* ruta);

} // namespace logica::habitorio
