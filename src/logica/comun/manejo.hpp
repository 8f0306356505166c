// Exceptions handled as an `except` block handles them: the one being
// handled, and one swallowed.
#pragma once

#include "comun/ref.hpp"

namespace logica {

// While it lives, `error` is the exception being handled, so an exception
// raised meanwhile (by Python code or by the C API) gets it as __context__,
// as one raised inside an `except` block does. The one handled before comes
// back at the end.
class EnManejo {
  public:
    explicit EnManejo(PyObject* error) noexcept : previa_(Ref::steal(PyErr_GetHandledException()))
    {
        PyErr_SetHandledException(error);
    }
    EnManejo(const EnManejo&) = delete;
    EnManejo& operator=(const EnManejo&) = delete;
    ~EnManejo() { PyErr_SetHandledException(previa_.get()); }

  private:
    Ref previa_;
};

// `except clase: pass` - clears the pending exception when it is an
// instance of `clase` (true); any other exception stays pending (false).
inline bool descartar(PyObject* clase) noexcept
{
    if (!PyErr_ExceptionMatches(clase)) {
        return false;
    }
    PyErr_Clear();
    return true;
}

} // namespace logica
