"""Run from a folder: prints the file that importing the module argv[1] from
that folder finds, as `python -c` would import it there."""

import importlib
import os
import sys

sys.path.insert(0, os.getcwd())
print(importlib.import_module(sys.argv[1]).__file__)
