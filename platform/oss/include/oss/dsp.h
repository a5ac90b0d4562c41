// The sound device as voxlink sees it: the Unix calls made on an Open Sound
// System "/dev/dsp". Which device answers them is a setting, read once:
//   QN_DSP_BACKEND  "oss" (default): the real device at QN_DSP_DEVICE
//                   (default "/dev/dsp");
//                   "file": a stand-in that records from QN_DSP_INPUT (raw
//                   signed 16-bit little-endian, or a WAV file whose own
//                   channels and rate are all it grants; paced at the
//                   configured rate, silence after its end) and plays into
//                   QN_DSP_OUTPUT (raw, appended, paced like a device;
//                   never the input file itself, which does not open);
//                   QN_DSP_REFUSE ("[read:|write:]open|fragment|format|
//                   channels|rate", or "read" or "write" for the transfers)
//                   makes the stand-in refuse one step.
#pragma once

#include <sys/soundcard.h>
#include <sys/types.h>

namespace oss {

// The device path the real backend opens ("/dev/dsp" unless overridden).
const char *dspDevicePath();

// Same contracts as open(2), ioctl(2) with an int argument, read(2),
// write(2) and close(2); -1 and errno on failure.
int dspOpen(int flags);
int dspIoctl(int fd, unsigned long request, int *value);
ssize_t dspRead(int fd, void *buf, size_t n);
ssize_t dspWrite(int fd, const void *buf, size_t n);
int dspClose(int fd);

}  // namespace oss
