#include "comun/funcion.hpp"

#include <cassert>
#include <cstddef>
#include <utility>

#include "comun/traza.hpp"

// Marks the argument-error paths as rarely taken, on compilers that know how;
// MSVC would warn about an attribute it does not recognise.
#if __has_cpp_attribute(gnu::cold)
#define LOGICA_FRIO [[gnu::cold]]
#else
#define LOGICA_FRIO
#endif

namespace logica {

namespace {

constexpr Py_ssize_t max_parametros = 8;

LOGICA_TEXTO(t___signature__, "__signature__");
LOGICA_TEXTO(t_inspect, "inspect");
LOGICA_TEXTO(t_Parameter, "Parameter");
LOGICA_TEXTO(t_Signature, "Signature");
LOGICA_TEXTO(t_POSITIONAL_OR_KEYWORD, "POSITIONAL_OR_KEYWORD");
LOGICA_TEXTO(t_empty, "empty");
LOGICA_TEXTO(t_annotation, "annotation");
LOGICA_TEXTO(t_return, "return");
LOGICA_TEXTO(t_return_annotation, "return_annotation");

PyTypeObject* tipo_funcion = nullptr;

Funcion* como_funcion(PyObject* o)
{
    return reinterpret_cast<Funcion*>(o);
}

PyObject* ejecutar(Funcion* f, PyObject* const* args)
{
    PyObject* resultado = f->def->cuerpo(f, args);
    if (resultado == nullptr) [[unlikely]] {
        // The entry is named by the dotted name, e.g. "src.logica.habitorio._normalizar".
        Ref punteado;
        const char* texto = nullptr;
        if (f->codigo == nullptr) {
            PyObject* pendiente = PyErr_GetRaisedException();
            punteado = Ref::steal(PyUnicode_FromFormat("%U.%s", f->modulo, f->def->calificado));
            if (punteado) {
                texto = PyUnicode_AsUTF8(punteado.get());
            }
            PyErr_Clear();
            PyErr_SetRaisedException(pendiente);
            if (texto == nullptr) {
                return nullptr;
            }
        }
        agregar_traza(&f->codigo, texto, f->def->archivo, f->def->linea, f->globals);
    }
    return resultado;
}

// The argument errors are formatted here, away from the calling paths.
LOGICA_FRIO PyObject* error_cantidad(const Funcion* f, Py_ssize_t dados)
{
    auto n = static_cast<Py_ssize_t>(f->def->parametros.size());
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 f->def->nombre, "exactly", n, n == 1 ? "" : "s", dados);
    return nullptr;
}

LOGICA_FRIO PyObject* error_sin_parametros(const Funcion* f, Py_ssize_t dados, bool con_claves)
{
    if (con_claves) {
        PyErr_Format(PyExc_TypeError, "%.200s() %s", f->def->nombre, "takes no keyword arguments");
    } else {
        PyErr_Format(PyExc_TypeError, "%.200s() %s (%zd given)", f->def->nombre, "takes no arguments", dados);
    }
    return nullptr;
}

// Index of the parameter called `clave`, or -1.
Py_ssize_t indice_parametro(const Funcion* f, PyObject* clave)
{
    Py_ssize_t n = PyTuple_GET_SIZE(f->parametros);
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (PyTuple_GET_ITEM(f->parametros, i) == clave) {
            return i;
        }
    }
    if (!PyUnicode_Check(clave)) {
        return -1;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (PyUnicode_Compare(PyTuple_GET_ITEM(f->parametros, i), clave) == 0) {
            return i;
        }
    }
    return -1;
}

LOGICA_FRIO PyObject* error_clave_no_texto(const Funcion* f)
{
    PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", f->def->nombre);
    return nullptr;
}

LOGICA_FRIO PyObject* error_clave_desconocida(const Funcion* f, PyObject* clave)
{
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", f->def->nombre, clave);
    return nullptr;
}

LOGICA_FRIO PyObject* error_clave_repetida(const Funcion* f, PyObject* clave)
{
    PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", f->def->nombre,
                 clave);
    return nullptr;
}

PyObject* llamar_sin_parametros(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames)
{
    Funcion* f = como_funcion(callable);
    Py_ssize_t dados = PyVectorcall_NARGS(nargsf);
    bool con_claves = kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0;
    if (con_claves || dados != 0) [[unlikely]] {
        return error_sin_parametros(f, dados, con_claves);
    }
    return ejecutar(f, args);
}

PyObject* llamar_con_parametros(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames)
{
    Funcion* f = como_funcion(callable);
    Py_ssize_t dados = PyVectorcall_NARGS(nargsf);
    auto n = static_cast<Py_ssize_t>(f->def->parametros.size());
    Py_ssize_t claves = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    if (claves == 0) [[likely]] {
        if (dados != n) [[unlikely]] {
            return error_cantidad(f, dados);
        }
        return ejecutar(f, args);
    }
    // As for a Python function: the keywords first, each in turn, then the
    // count of positional arguments, then the parameters still missing.
    PyObject* valores[max_parametros] = {};
    Py_ssize_t por_posicion = dados < n ? dados : n;
    for (Py_ssize_t i = 0; i < por_posicion; ++i) {
        valores[i] = args[i];
    }
    for (Py_ssize_t k = 0; k < claves; ++k) {
        PyObject* clave = PyTuple_GET_ITEM(kwnames, k);
        Py_ssize_t i = indice_parametro(f, clave);
        if (i < 0) {
            return PyUnicode_Check(clave) ? error_clave_desconocida(f, clave) : error_clave_no_texto(f);
        }
        if (valores[i] != nullptr) {
            return error_clave_repetida(f, clave);
        }
        valores[i] = args[dados + k];
    }
    // More positional arguments than parameters fill them all, so the first
    // keyword has already failed above.
    assert(dados <= n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (valores[i] == nullptr) {
            return error_cantidad(f, i); // the parameters before this one were given
        }
    }
    return ejecutar(f, valores);
}

PyObject* enlazar(PyObject* self, PyObject* instancia, PyObject* /*tipo*/)
{
    if (instancia == nullptr || instancia == Py_None) {
        return Py_NewRef(self);
    }
    return PyMethod_New(self, instancia);
}

PyObject* repr(PyObject* self)
{
    return PyUnicode_FromFormat("<function %U at %p>", como_funcion(self)->calificado, self);
}

// Pickled by reference, as Python functions are.
PyObject* reducir(PyObject* self, PyObject* /*sin uso*/)
{
    return Py_NewRef(como_funcion(self)->calificado);
}

int visitar(PyObject* self, visitproc visit, void* arg)
{
    Funcion* f = como_funcion(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->globals);
    Py_VISIT(f->modulo);
    Py_VISIT(f->nombre);
    Py_VISIT(f->calificado);
    Py_VISIT(f->anotaciones);
    Py_VISIT(f->parametros);
    Py_VISIT(f->dict);
    Py_VISIT(f->codigo);
    return 0;
}

int limpiar(PyObject* self)
{
    Funcion* f = como_funcion(self);
    Py_CLEAR(f->globals);
    Py_CLEAR(f->modulo);
    Py_CLEAR(f->nombre);
    Py_CLEAR(f->calificado);
    Py_CLEAR(f->anotaciones);
    Py_CLEAR(f->parametros);
    Py_CLEAR(f->dict);
    Py_CLEAR(f->codigo);
    return 0;
}

void liberar(PyObject* self)
{
    PyTypeObject* tipo = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (como_funcion(self)->weakrefs != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    limpiar(self);
    tipo->tp_free(self);
    Py_DECREF(tipo);
}

// As on Python functions: deleting __annotations__ or setting it to None
// leaves none, and the next read makes a fresh empty dict.
PyObject* leer_anotaciones(PyObject* self, void*)
{
    Funcion* f = como_funcion(self);
    if (f->anotaciones == nullptr) {
        f->anotaciones = PyDict_New();
        if (f->anotaciones == nullptr) {
            return nullptr;
        }
    }
    return Py_NewRef(f->anotaciones);
}

int poner_anotaciones(PyObject* self, PyObject* valor, void*)
{
    if (valor == Py_None) {
        valor = nullptr;
    }
    if (valor != nullptr && !PyDict_Check(valor)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    Py_XSETREF(como_funcion(self)->anotaciones, Py_XNewRef(valor));
    return 0;
}

// inspect.Signature of the function, made on each read (nothing is built at
// import) from the parameter names and the current __annotations__, whose
// texts become the annotations unevaluated. Every parameter is
// positional-or-keyword; one without an entry (`self`) has no annotation.
// A signature stored on the function itself wins, as on Python functions.
PyObject* leer_firma(PyObject* self, void*)
{
    Funcion* f = como_funcion(self);
    if (f->dict != nullptr) {
        PyObject* guardada = nullptr;
        int hay = PyDict_GetItemRef(f->dict, t___signature__.get(), &guardada);
        if (hay != 0) {
            return guardada; // the stored one, or nullptr with the error set
        }
    }
    Ref inspect = Ref::steal(PyImport_Import(t_inspect.get()));
    if (!inspect) {
        return nullptr;
    }
    Ref clase_parametro = atributo(inspect.get(), t_Parameter);
    if (!clase_parametro) {
        return nullptr;
    }
    Ref clase_firma = atributo(inspect.get(), t_Signature);
    if (!clase_firma) {
        return nullptr;
    }
    Ref clase = atributo(clase_parametro.get(), t_POSITIONAL_OR_KEYWORD);
    if (!clase) {
        return nullptr;
    }
    Ref vacia = atributo(clase_parametro.get(), t_empty);
    if (!vacia) {
        return nullptr;
    }
    Ref claves = Ref::steal(PyTuple_Pack(1, t_annotation.get()));
    if (!claves) {
        return nullptr;
    }
    Ref lista = Ref::steal(PyList_New(0));
    if (!lista) {
        return nullptr;
    }
    // The annotation of `nombre`, or inspect's marker for none.
    auto anotacion = [&](PyObject* nombre) -> Ref {
        Ref texto;
        int hay = f->anotaciones == nullptr ? 0 : PyDict_GetItemRef(f->anotaciones, nombre, texto.salida());
        if (hay < 0) {
            return {};
        }
        return hay != 0 ? std::move(texto) : Ref::borrow(vacia.get());
    };
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(f->parametros); ++i) {
        PyObject* nombre = PyTuple_GET_ITEM(f->parametros, i);
        Ref anot = anotacion(nombre);
        if (!anot) {
            return nullptr;
        }
        PyObject* args[] = {nombre, clase.get(), anot.get()};
        Ref parametro = Ref::steal(PyObject_Vectorcall(clase_parametro.get(), args, 2, claves.get()));
        if (!parametro || PyList_Append(lista.get(), parametro.get()) < 0) {
            return nullptr;
        }
    }
    Ref anot = anotacion(t_return.get());
    if (!anot) {
        return nullptr;
    }
    Ref claves_firma = Ref::steal(PyTuple_Pack(1, t_return_annotation.get()));
    if (!claves_firma) {
        return nullptr;
    }
    PyObject* args[] = {lista.get(), anot.get()};
    return PyObject_Vectorcall(clase_firma.get(), args, 1, claves_firma.get());
}

// Assigning or deleting `__signature__` goes to the function's own dict.
int poner_firma(PyObject* self, PyObject* valor, void*)
{
    Ref dict = Ref::steal(PyObject_GenericGetDict(self, nullptr));
    if (!dict) {
        return -1;
    }
    if (valor != nullptr) {
        return PyDict_SetItem(dict.get(), t___signature__.get(), valor);
    }
    int hay = PyDict_Pop(dict.get(), t___signature__.get(), nullptr);
    if (hay == 0) {
        PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '__signature__'",
                     Py_TYPE(self)->tp_name);
    }
    return hay > 0 ? 0 : -1;
}

// The tables below name these rather than CPython's functions: where the
// interpreter is a DLL, the address of one of its functions is known only
// once the module is loaded, and a table holding it would need code run at
// load time to fill it.
PyObject* leer_dict(PyObject* self, void* contexto)
{
    return PyObject_GenericGetDict(self, contexto);
}

int poner_dict(PyObject* self, PyObject* valor, void* contexto)
{
    return PyObject_GenericSetDict(self, valor, contexto);
}

PyObject* llamar_funcion(PyObject* self, PyObject* args, PyObject* kwargs)
{
    return PyVectorcall_Call(self, args, kwargs);
}

PyMemberDef miembros[] = {
    {"__name__", Py_T_OBJECT_EX, offsetof(Funcion, nombre), Py_READONLY, nullptr},
    {"__qualname__", Py_T_OBJECT_EX, offsetof(Funcion, calificado), Py_READONLY, nullptr},
    {"__module__", Py_T_OBJECT_EX, offsetof(Funcion, modulo), Py_READONLY, nullptr},
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(Funcion, vectorcall), Py_READONLY, nullptr},
    {"__dictoffset__", Py_T_PYSSIZET, offsetof(Funcion, dict), Py_READONLY, nullptr},
    {"__weaklistoffset__", Py_T_PYSSIZET, offsetof(Funcion, weakrefs), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef propiedades[] = {
    {"__annotations__", leer_anotaciones, poner_anotaciones, nullptr, nullptr},
    {"__dict__", leer_dict, poner_dict, nullptr, nullptr},
    {"__signature__", leer_firma, poner_firma, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef metodos[] = {
    {"__reduce__", reducir, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot ranuras[] = {
    {Py_tp_call, reinterpret_cast<void*>(llamar_funcion)},
    {Py_tp_descr_get, reinterpret_cast<void*>(enlazar)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_traverse, reinterpret_cast<void*>(visitar)},
    {Py_tp_clear, reinterpret_cast<void*>(limpiar)},
    {Py_tp_dealloc, reinterpret_cast<void*>(liberar)},
    {Py_tp_members, miembros},
    {Py_tp_getset, propiedades},
    {Py_tp_methods, metodos},
    {0, nullptr},
};

PyType_Spec especie = {
    .name = "src.logica.funcion",
    .basicsize = sizeof(Funcion),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
             Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = ranuras,
};

// The type is made once per process and kept: function objects of a module
// whose initialisation failed may still be alive when the next one starts.
PyTypeObject* tipo()
{
    if (tipo_funcion == nullptr) {
        tipo_funcion = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&especie));
        // 3.13 can fail here without an exception when the type's name cannot be copied.
        if (tipo_funcion == nullptr && PyErr_Occurred() == nullptr) {
            PyErr_NoMemory();
        }
    }
    return tipo_funcion;
}

} // namespace

bool es_propia(PyObject* o, const DefFuncion& def) noexcept
{
    return tipo_funcion != nullptr && Py_IS_TYPE(o, tipo_funcion) && como_funcion(o)->def == &def;
}

Ref crear_funcion(const DefFuncion& def, PyObject* globals, PyObject* modulo)
{
    auto n = static_cast<Py_ssize_t>(def.parametros.size());
    assert(n <= max_parametros); // the room a call with keywords fills on the stack
    PyTypeObject* t = tipo();
    if (t == nullptr) {
        return {};
    }
    Ref nombre = Ref::steal(PyUnicode_InternFromString(def.nombre));
    if (!nombre) {
        return {};
    }
    Ref calificado = Ref::steal(PyUnicode_FromString(def.calificado));
    if (!calificado) {
        return {};
    }
    Ref parametros = Ref::steal(PyTuple_New(n));
    if (!parametros) {
        return {};
    }
    Ref anotaciones = Ref::steal(PyDict_New());
    if (!anotaciones) {
        return {};
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* p = PyUnicode_InternFromString(def.parametros[static_cast<size_t>(i)]);
        if (p == nullptr) {
            return {};
        }
        PyTuple_SET_ITEM(parametros.get(), i, p);
    }
    for (const Anotacion& a : def.anotaciones) {
        Ref texto = Ref::steal(PyUnicode_FromString(a.texto));
        if (!texto || PyDict_SetItemString(anotaciones.get(), a.nombre, texto.get()) < 0) {
            return {};
        }
    }
    Funcion* f = PyObject_GC_New(Funcion, t);
    if (f == nullptr) {
        return {};
    }
    f->vectorcall = n == 0 ? llamar_sin_parametros : llamar_con_parametros;
    f->def = &def;
    f->globals = Py_NewRef(globals);
    f->modulo = Py_NewRef(modulo);
    f->nombre = nombre.release();
    f->calificado = calificado.release();
    f->anotaciones = anotaciones.release();
    f->parametros = parametros.release();
    f->dict = nullptr;
    f->weakrefs = nullptr;
    f->codigo = nullptr;
    PyObject_GC_Track(f);
    return Ref::steal(reinterpret_cast<PyObject*>(f));
}

} // namespace logica
