// IDE drive tuning at start-up.
#pragma once

void tuneIdeDrives();
