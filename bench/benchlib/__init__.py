# SPDX-License-Identifier: MIT
"""The benchmark's parts: the test images (images), the cases and their checks (cases), the
timed runs (measuring), the programs measured against (peers), the tables and targets
(report), the small-files case (small_files), the colour reduction (colours), the sizes of the
PPM case (sizes) and the plots (plots). bench/run puts them together."""

import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
