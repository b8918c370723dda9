import json

import pytest


@pytest.fixture
def small_qubo() -> str:
    return json.dumps({"n": 3, "terms": [[0, 1, -1.0], [1, 2, 2.0], [2, 2, -0.5]], "offset": 0.25})
