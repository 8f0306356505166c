"""Emptying CPython's free lists for the allocation-failure children.

CPython 3.13 keeps up to 2000 freed tuples of each size below 20, 80 lists
and 80 dicts, and hands them out again without calling the allocator, so a
failure armed with _testcapi.set_nomemory never reaches code that makes one.
"""

# More than any of those lists keeps.
TODAS = 2100


def vaciar_listas_libres(retenidas, cuantas=TODAS):
    """Empties the free lists by keeping `cuantas` new small tuples of each
    size below 20, lists and dicts alive in `retenidas`."""
    for _ in range(cuantas):
        retenidas.extend(tuple(range(tamano)) for tamano in range(1, 20))
        retenidas.append([])
        retenidas.append({})
