"""The include check on small generated trees: what it must refuse and allow."""
import importlib.machinery
import importlib.util
import pathlib
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-includes"
loader = importlib.machinery.SourceFileLoader("check_includes", str(SCRIPT))
spec = importlib.util.spec_from_loader("check_includes", loader)
check_includes = importlib.util.module_from_spec(spec)
loader.exec_module(check_includes)


def tree(files: dict[str, str]) -> pathlib.Path:
    root = pathlib.Path(tempfile.mkdtemp()) / "src"
    for rel, text in files.items():
        p = root / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(text)
    return root


class CheckIncludes(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (files, number of problems)
            ({"commands/a.cpp": '#include "db/db.hpp"\n#include "commands/b.hpp"\n', "db/db.hpp": ""}, 0),
            ({"db/db.hpp": '#include "commands/dispatch.hpp"\n', "commands/dispatch.hpp": ""}, 1),
            ({"query/a.cpp": '#include "fsops/tree.hpp"\n', "fsops/tree.hpp": ""}, 1),  # same layer
            ({"scan/a.cpp": '  #  include "preview/tool.hpp"\n', "preview/tool.hpp": ""}, 0),
            ({"main.cpp": '#include "app/cli.hpp"\n', "app/cli.hpp": '#include "main.hpp"\n'}, 0),
            ({"util/a.hpp": '#include "app-config/identity.hpp"\n#include <app/x.hpp>\n', "app/x.hpp": ""}, 0),
            ({"gadgets/a.hpp": ""}, 1),  # a module without a layer
            ({"app/a.cpp": "", "headless/w.cpp": "", "selftest/s.in": '#include "app/a.hpp"\n'}, 1),
        ]
        for files, want in cases:
            with self.subTest(files=files):
                self.assertEqual(len(check_includes.check(tree(files))), want, check_includes.check(tree(files)))

    def test_source_tree_is_clean(self):
        self.assertEqual(check_includes.check(SCRIPT.parents[1] / "src"), [])


if __name__ == "__main__":
    unittest.main()
