// Owning reference to a Python object.
#pragma once

#include <Python.h>

namespace logica {

// Holds one strong reference and drops it when it goes out of scope.
// `steal` adopts a new reference (an empty one when a call failed),
// `borrow` takes a reference of its own; `release` hands it back to C.
class Ref {
  public:
    Ref() noexcept = default;
    static Ref steal(PyObject* o) noexcept { return Ref(o); }
    static Ref borrow(PyObject* o) noexcept
    {
        Py_XINCREF(o);
        return Ref(o);
    }

    Ref(Ref&& otra) noexcept : p_(otra.p_) { otra.p_ = nullptr; }
    Ref& operator=(Ref&& otra) noexcept
    {
        if (this != &otra) {
            PyObject* vieja = p_;
            p_ = otra.p_;
            otra.p_ = nullptr;
            Py_XDECREF(vieja);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(p_); }

    [[nodiscard]] PyObject* get() const noexcept { return p_; }
    [[nodiscard]] PyObject* release() noexcept
    {
        PyObject* p = p_;
        p_ = nullptr;
        return p;
    }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // For C API calls that store a new reference through a pointer
    // (PyDict_GetItemRef and friends): the old reference is dropped first.
    [[nodiscard]] PyObject** salida() noexcept
    {
        Py_CLEAR(p_);
        return &p_;
    }

  private:
    explicit Ref(PyObject* o) noexcept : p_(o) {}
    PyObject* p_ = nullptr;
};

} // namespace logica
