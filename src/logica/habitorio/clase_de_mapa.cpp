#include "habitorio/clase_de_mapa.hpp"

#include <initializer_list>

#include "comun/nombres.hpp"
#include "habitorio/textos.hpp"

namespace logica::habitorio {

namespace {

// A class attribute that getattr passes over for an instance's own one: a
// value of a built-in type that is no descriptor and cannot become one.
bool es_valor_llano(PyObject* o) noexcept
{
    return o == Py_None || PyUnicode_CheckExact(o) || PyTuple_CheckExact(o);
}

} // namespace

ClaseDeMapa clase_de_mapa;

bool revisar_clase_de_mapa(PyTypeObject* tipo)
{
    ClaseDeMapa& c = clase_de_mapa;
    c.tipo = nullptr;
    if (tipo->tp_getattro != PyObject_GenericGetAttr ||
        !(PyType_HasFeature(tipo, Py_TPFLAGS_MANAGED_DICT) || tipo->tp_dictoffset != 0) ||
        PyUnstable_Type_AssignVersionTag(tipo) == 0 || tipo->tp_mro == nullptr) {
        return false;
    }
    PyObject* mro = tipo->tp_mro;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        Ref dict = Ref::steal(PyType_GetDict(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))));
        if (!dict) {
            return false;
        }
        for (const Texto* campo : {&t_carpeta_perfiles, &t_perfil_propio, &t_otros_perfiles}) {
            // Type dicts hold str keys only; nothing runs here.
            PyObject* valor = en(dict.get(), *campo);
            if (valor != nullptr && !es_valor_llano(valor)) {
                return false;
            }
        }
    }
    // A look-up that ran other code may have changed the class.
    if (tipo->tp_version_tag == 0) {
        return false;
    }
    c = {tipo, tipo->tp_version_tag};
    return true;
}

} // namespace logica::habitorio
