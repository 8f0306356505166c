// Which classes of profile maps the fast path may read the fields of
// straight from the instance dict.
#pragma once

#include <Python.h>

namespace logica::habitorio {

// The last class found to be a map class, with its version tag.
struct ClaseDeMapa {
    PyTypeObject* tipo = nullptr;
    unsigned int etiqueta = 0;
};

extern ClaseDeMapa clase_de_mapa;

// es_clase_de_mapa() for a class other than the one remembered.
bool revisar_clase_de_mapa(PyTypeObject* tipo);

// Whether getattr on an instance of `tipo` answers the three field names of
// a profile map from the instance's dict: generic attribute access, a dict
// per instance, and no class along the way binding those names to anything
// but a plain value (a field's default). The last class found so is
// remembered with its version tag.
inline bool es_clase_de_mapa(PyTypeObject* tipo)
{
    const ClaseDeMapa& c = clase_de_mapa;
    return (tipo == c.tipo && tipo->tp_version_tag == c.etiqueta) || revisar_clase_de_mapa(tipo);
}

} // namespace logica::habitorio
