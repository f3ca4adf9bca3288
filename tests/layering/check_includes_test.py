"""The include check on small trees: each case is a table, a few files, and
the problems the check must report (none for a tree that keeps the rules)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import check_includes  # noqa: E402

TABLE = """# Contributing

## Dependency rules
Some words.

| Files | May include | |
|---|---|---|
| `src/platform/` | nothing of ours | the system |
| `src/library/` | `src/platform/` | |
| `src/api/` | `src/library/`, `src/platform/`, `include/` | |
| `tests/api/internal_test.cc` | anything | |
| `tests/api/`, `examples/` | `include/`, `tests/` | hosts |
| `tests/` | anything | |

## Next section
| `src/` | anything | not part of the table |
"""


class CheckIncludesTest(unittest.TestCase):
    def problems(self, files, table=TABLE):
        with tempfile.TemporaryDirectory() as root:
            for path, text in {"CONTRIBUTING.md": table, **files}.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            return check_includes.check(root)

    def test_trees(self):
        cases = [
            ("allowed includes, beside the file and through the roots",
             {"src/platform/p.h": "#include <stdio.h>\n",
              "src/library/l.h": '#include "platform/p.h"\n#include "l2.h"\n',
              "src/library/l2.h": "",
              "src/api/a.cc": '#include "library/l.h"\n#include "vorbask.h"\n',
              "include/vorbask.h": "",
              "tests/api/host_test.cc": '#include "vorbask.h"\n#include "support/s.h"\n',
              "tests/support/s.h": '#include "library/l.h"\n'},
             []),
            ("a layer including one above it",
             {"src/platform/p.h": '  #  include "library/l.h"\n', "src/library/l.h": ""},
             ["src/platform/p.h:1: includes src/library/l.h, but src/platform/ may include "
              "only nothing of ours"]),
            ("a host test including the module's insides",
             {"tests/api/host_test.cc": '#include "vorbask.h"\n#include "api/a.h"\n',
              "include/vorbask.h": "", "src/api/a.h": ""},
             ["tests/api/host_test.cc:2: includes src/api/a.h, but tests/api/, examples/ may "
              "include only include/, tests/"]),
            ("an earlier row wins over a later one",
             {"tests/api/internal_test.cc": '#include "api/a.h"\n', "src/api/a.h": ""},
             []),
            ("a file that no row names",
             {"src/matcher/m.cc": ""},
             ["src/matcher/m.cc: no row of the dependency table names this file"]),
            ("an include that is not in the tree",
             {"src/library/l.cc": '#include "library/missing.h"\n'},
             ['src/library/l.cc:1: "library/missing.h" is not in the tree']),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                problems = self.problems(files)
                self.assertEqual(len(problems), len(expected), problems)
                for problem, start in zip(problems, expected):
                    self.assertTrue(problem.startswith(start), problem)

    def test_unreadable_tables(self):
        for name, table in [
            ("no section", "# Contributing\n"),
            ("no table", "## Dependency rules\nwords only\n"),
            ("a row without files", "## Dependency rules\n| Files | May include |\n|---|---|\n"
                                    "| src | anything |\n"),
            ("an allowance without paths", "## Dependency rules\n| Files | May include |\n"
                                           "|---|---|\n| `src/` | some things |\n"),
        ]:
            with self.subTest(name), self.assertRaises(ValueError):
                self.problems({}, table)


if __name__ == "__main__":
    unittest.main()
