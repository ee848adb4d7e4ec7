"""The recording stand-in for the report endpoint (tools/report-recorder),
waiting as long as the harness's other waits on a slow machine."""
from __future__ import annotations

import sys

from harness import ROOT, wait_for

sys.path.insert(0, str(ROOT / "tools" / "report-recorder"))
from recorder import Recorder as _Recorder  # noqa: E402


class Recorder(_Recorder):
    def wait_for(self, count=1, timeout=15.0, kind=None) -> list:
        def enough():
            got = self.bodies(kind)
            return got if len(got) >= count else None
        try:
            return wait_for(enough, timeout, what=f"{count} report(s) of kind {kind!r}")
        except TimeoutError as e:
            raise TimeoutError(f"{e}; received: {self.bodies()!r}") from None
