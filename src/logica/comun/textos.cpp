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
