// `with` blocks run from C++, with the statement's own protocol.
#pragma once

#include "comun/ref.hpp"

namespace logica {

// `with gestor as valor:` - enter on construction, and `cerrar` runs
// __exit__ with the pending exception (if any) or with three Nones. Like
// the statement, a true result of __exit__ swallows the exception.
class Con {
  public:
    // Looks up __enter__ and __exit__ and calls __enter__; abierto() tells
    // whether that worked (when not, an exception is pending).
    explicit Con(PyObject* gestor);

    [[nodiscard]] PyObject* valor() const { return valor_.get(); }
    [[nodiscard]] bool abierto() const { return static_cast<bool>(valor_); }

    // 0 when the block ends cleanly (or its exception was swallowed), -1
    // with the exception (the block's, or the one __exit__ raised) pending.
    // __exit__ runs with the block's exception as the one being handled, so
    // that one it raises is chained to it as the statement chains it.
    int cerrar();

  private:
    Ref salida_;
    Ref valor_;
};

} // namespace logica
