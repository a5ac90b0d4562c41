// IDE drive tuning at start-up.
#pragma once

// Switches every IDE drive that answers to 32-bit I/O, multiple-sector
// transfers, DMA and read look-ahead. Nothing happens in test mode.
void tuneIdeDrives();
