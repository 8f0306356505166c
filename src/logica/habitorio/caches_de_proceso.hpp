// What the fast paths remember for the whole process, and how each memory
// is known to be still true: module-level names and `os.name`, checked
// against a count of the changes a dict watcher reports; the members of the
// shared-folders set, likewise; and the class of the profile maps, checked
// by its version tag.
#pragma once

#include <cstdint>
#include <span>

#include "comun/funcion.hpp"

namespace logica::habitorio {

// How many times the dictionaries the fast paths watch (the module
// namespace and the `os` module's) have changed so far.
extern std::uint64_t cambios_vigilados;

// An entry of a watched dict, as it was read.
struct Recordado {
    PyObject* dict = nullptr;
    std::uint64_t cambios = 0;
    PyObject* valor = nullptr; // borrowed: `dict` holds it while nothing changes

    [[nodiscard]] bool vigente(PyObject* en) const noexcept
    {
        return dict == en && cambios == cambios_vigilados;
    }
};

// dict[nombre] into `valor`: 1 when there, 0 when not, -1 on error. The
// dict is watched from then on, and what was found kept in `r` for the next
// read while the dict does not change.
int leer_recordado(PyObject* dict, const Texto& nombre, Recordado& r, Ref& valor);

// A module-level name the fast paths read on every call: global(f, nombre),
// answered without a look-up while the module namespace has not changed.
class Global {
  public:
    explicit Global(const Texto& nombre) noexcept : nombre_(nombre) {}
    Global(const Global&) = delete;
    Global& operator=(const Global&) = delete;

    Ref leer(Funcion* f)
    {
        return recordado_.vigente(f->globals) ? Ref::borrow(recordado_.valor) : buscar(f);
    }
    // Whether the value leer() just gave came from the watched namespace.
    [[nodiscard]] bool vigilado(Funcion* f) const noexcept { return recordado_.vigente(f->globals); }

  private:
    Ref buscar(Funcion* f);

    const Texto& nombre_;
    Recordado recordado_;
};

// The names read on every call of _normalizar and es_de_otra_cuenta.
extern Global g_PurePath, g__normalizar, g__esta_en, g_CARPETAS_COMPARTIDAS;

// The members of `conjunto`, an exact frozenset bound in the watched
// namespace, read once and kept while no watched dict changes: false when
// they are not all exact str or too many to go through one by one. The
// members are borrowed from the frozenset.
bool miembros_recordados(PyObject* conjunto, std::span<PyObject* const>& miembros);

// One class, remembered with its version tag: it is the same class, and
// unchanged, while the tag is (CPython renews a class's tag on every change
// to it or its bases, and never reuses one).
class ClaseRecordada {
  public:
    [[nodiscard]] bool es(PyTypeObject* tipo) const noexcept
    {
        return tipo == tipo_ && tipo->tp_version_tag == version_;
    }
    void recordar(PyTypeObject* tipo, unsigned int version) noexcept
    {
        tipo_ = tipo;
        version_ = version;
    }
    void olvidar() noexcept { recordar(nullptr, 0); }

  private:
    PyTypeObject* tipo_ = nullptr;
    unsigned int version_ = 0;
};

// The class of the profile maps last read, while getattr answers their
// field names from an instance's dict.
extern ClaseRecordada clase_de_mapa;

} // namespace logica::habitorio
