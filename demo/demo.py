"""A tour of the solvers on bundled examples: runs every section in demo/sections in name order."""

import importlib.util
import pathlib
import os
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent


def main() -> int:
    # The GPU interface probes a Wayland display and complains when no
    # runtime directory is set, as on a headless machine; give it a private one.
    if "XDG_RUNTIME_DIR" not in os.environ:
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="velmora-demo-")
    sections = sorted((HERE / "sections").glob("*.py"))
    for path in sections:
        spec = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        title = getattr(module, "TITLE", path.stem)
        print(f"\n== {title} " + "=" * max(0, 70 - len(title)))
        module.run(HERE / "data")
    return 0


if __name__ == "__main__":
    sys.exit(main())
